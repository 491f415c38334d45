#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <coroutine>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace solvane::chat {

// An answer of the chat server: every status counts as an answer.
struct ChatwootHttpAnswer {
    int status = 0;
    QString reason;
    QByteArray body;

    bool ok() const { return status >= 200 && status <= 299; }
};

// No answer at all (connection refused, TLS failure, time-out); the text is the HTTP client's message.
class ChatwootTransportError : public std::runtime_error {
public:
    explicit ChatwootTransportError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// JSON over HTTP(S) to one chat server; no redirects, a time limit per request.
class ChatwootHttpClient {
public:
    static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

    ChatwootHttpClient(QUrl baseUrl, QSslConfiguration tls, std::chrono::milliseconds timeout);

    // `path` below the base URL, with `query`; `body` sent as JSON unless it is null. An answer body over
    // kMaxAnswerBytes throws ChatwootTransportError.
    QCoro::Task<ChatwootHttpAnswer> send(QByteArray verb, QString path, nlohmann::ordered_json body = nullptr,
                                         QUrlQuery query = {});
    // Ends the client's work: every send() still waiting for its answer throws ChatwootTransportError before
    // close() returns, while its callers still exist, and later sends throw at once. (Destroying the client
    // instead deletes the waiting replies, and their sends would stay suspended for good.)
    void close();

private:
    class ReplyFinished;
    void resume(QNetworkReply* reply);

    QUrl baseUrl_;
    QSslConfiguration tls_;
    std::chrono::milliseconds timeout_;
    QNetworkAccessManager network_;
    struct Waiting {
        std::coroutine_handle<> sender;
        QMetaObject::Connection finished;
    };
    std::unordered_map<QNetworkReply*, Waiting> waiting_;
    bool closed_ = false;
};

// The TLS settings of the kit: the given CAs, else the system's.
QSslConfiguration chatTlsConfiguration(const QList<QSslCertificate>& caCertificates);

} // namespace solvane::chat
