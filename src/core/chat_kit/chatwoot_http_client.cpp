/*
 * Sends HTTP requests as coroutines and can end all waiting ones at once. send() starts a reply
 * and suspends in ReplyFinished, which files the coroutine handle under the reply in waiting_.
 * Either the queued finished signal or close() then calls resume(), which takes the entry out and
 * continues send() to check and return the answer.
 */
#include "chat_kit/chatwoot_http_client.h"

#include "infra/reply_size_limit.h"

#include <QNetworkProxy>
#include <QNetworkReply>

#include <memory>

namespace solvane::chat {

QSslConfiguration chatTlsConfiguration(const QList<QSslCertificate>& caCertificates) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // A given list replaces the system's certificates instead of adding to them; an empty one
    // keeps the defaults.
    if (!caCertificates.isEmpty())
        tls.setCaCertificates(caCertificates);
    return tls;
}

// Suspends a send() until its reply has finished. Like a signal awaited through QCoro, the sender resumes
// from the event loop after `finished`, never inside Qt's emission; close() resumes it directly instead.
class ChatwootHttpClient::ReplyFinished {
public:
    ReplyFinished(ChatwootHttpClient& client, QNetworkReply* reply) : client_(client), reply_(reply) {}

    bool await_ready() const { return reply_->isFinished(); }
    void await_suspend(std::coroutine_handle<> sender) {
        client_.waiting_[reply_] = Waiting{
            sender, QObject::connect(
                        reply_, &QNetworkReply::finished, reply_,
                        [&client = client_, reply = reply_] { client.resume(reply); }, Qt::QueuedConnection)};
    }
    void await_resume() const {}

private:
    ChatwootHttpClient& client_;
    QNetworkReply* reply_;
};

ChatwootHttpClient::ChatwootHttpClient(QUrl baseUrl, QSslConfiguration tls, std::chrono::milliseconds timeout)
    : baseUrl_(std::move(baseUrl)), tls_(std::move(tls)), timeout_(timeout) {
    network_.setProxy(QNetworkProxy::NoProxy);
}

QCoro::Task<ChatwootHttpAnswer> ChatwootHttpClient::send(QByteArray verb, QString path,
                                                         nlohmann::ordered_json body, QUrlQuery query) {
    if (closed_)
        throw ChatwootTransportError(QStringLiteral("the chat client is closed"));
    QUrl url = baseUrl_;
    // The path is appended, so a base URL with the path "/chat" keeps that prefix.
    url.setPath(url.path() + path);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setSslConfiguration(tls_);
    // A redirect is not followed and comes back as an answer with its 3xx status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(int(timeout_.count()));
    const QByteArray payload = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    // Deleted later because send() may be running in a slot whose context is this very reply.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        network_.sendCustomRequest(request, verb, payload), [](QNetworkReply* r) { r->deleteLater(); });
    const ReplySizeLimit limit(reply.get(), kMaxAnswerBytes);
    co_await ReplyFinished(*this, reply.get());
    // Tested before the status, since an oversized answer can have a valid one.
    if (limit.exceeded())
        throw ChatwootTransportError(QStringLiteral("the answer is larger than %1").arg(limit.limitText()));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP answer arrived. A 404 has one and is returned normally, although Qt
    // reports it as an error.
    if (!status.isValid())
        throw ChatwootTransportError(reply->errorString());
    co_return ChatwootHttpAnswer{status.toInt(),
                                 reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                                 reply->readAll()};
}

void ChatwootHttpClient::resume(QNetworkReply* reply) {
    const auto found = waiting_.find(reply);
    // A queued call can still arrive after close() has resumed the sender; it must not resume it
    // twice.
    if (found == waiting_.end())
        return;
    const std::coroutine_handle<> sender = found->second.sender;
    QObject::disconnect(found->second.finished);
    // Erased before resuming, because the sender runs on at once and may add new entries.
    waiting_.erase(found);
    sender.resume();
}

void ChatwootHttpClient::close() {
    // Set first, so a resumed sender that tries another request gets an exception and waiting_ can
    // run empty.
    closed_ = true;
    while (!waiting_.empty()) {
        QNetworkReply* reply = waiting_.begin()->first;
        // Not through the event loop: the client and the sender's callers may be gone by then.
        QObject::disconnect(waiting_.begin()->second.finished);
        reply->abort();
        resume(reply);
    }
}

} // namespace solvane::chat
