#include "chat_kit/chatwoot_http_client.h"

#include <QCoroNetworkReply>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <memory>

namespace solvane::chat {

QSslConfiguration chatTlsConfiguration(const QList<QSslCertificate>& caCertificates) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!caCertificates.isEmpty())
        tls.setCaCertificates(caCertificates);
    return tls;
}

ChatwootHttpClient::ChatwootHttpClient(QUrl baseUrl, QSslConfiguration tls, std::chrono::milliseconds timeout)
    : baseUrl_(std::move(baseUrl)), tls_(std::move(tls)), timeout_(timeout) {
    network_.setProxy(QNetworkProxy::NoProxy);
}

QCoro::Task<ChatwootHttpAnswer> ChatwootHttpClient::send(QByteArray verb, QString path,
                                                         nlohmann::ordered_json body) {
    QUrl url = baseUrl_;
    url.setPath(url.path() + path);
    QNetworkRequest request(url);
    request.setSslConfiguration(tls_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(int(timeout_.count()));
    const QByteArray payload = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        network_.sendCustomRequest(request, verb, payload), [](QNetworkReply* r) { r->deleteLater(); });
    co_await qCoro(reply.get()).waitForFinished();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw ChatwootTransportError(reply->errorString());
    co_return ChatwootHttpAnswer{status.toInt(),
                                 reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                                 reply->readAll()};
}

} // namespace solvane::chat
