/*
 * Keeps one web socket subscribed and replaces it whenever it ends. connectNow() builds a socket,
 * sends the subscription once connected and passes incoming texts on; the owner must call
 * confirm() when it sees the confirmation among them. Errors, closes and both watch timers all
 * lead to fail(), which drops the socket, arms the retry timer and emits lost().
 */
#include "chat_kit/chatwoot_event_socket.h"

#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QWebSocket>

namespace solvane::chat {
namespace {

// A larger event ends the connection instead of filling memory.
constexpr quint64 kMaxEventBytes = 1024 * 1024;
// With the default ping interval of 3000 ms, the connection is given up after 9000 ms of silence.
constexpr int kMissedPings = 3;

} // namespace

ChatwootEventSocket::ChatwootEventSocket(QUrl address, QSslConfiguration tls, Timing timing, QObject* parent)
    : QObject(parent), address_(std::move(address)), tls_(std::move(tls)), timing_(timing),
      nextDelay_(timing.reconnectDelay) {
    attemptTimer_.setSingleShot(true);
    attemptTimer_.setInterval(timing_.attemptLimit);
    connect(&attemptTimer_, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("no subscription within %1 ms").arg(timing_.attemptLimit.count()));
    });
    silenceTimer_.setSingleShot(true);
    silenceTimer_.setInterval(timing_.pingInterval * kMissedPings);
    connect(&silenceTimer_, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("no ping for %1 ms").arg((timing_.pingInterval * kMissedPings).count()));
    });
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &ChatwootEventSocket::connectNow);
}

ChatwootEventSocket::~ChatwootEventSocket() {
    close();
}

void ChatwootEventSocket::open(QString subscription) {
    subscription_ = std::move(subscription);
    open_ = true;
    retryTimer_.stop();
    connectNow();
}

// Without this call the attempt timer ends even a working connection. The silence timer keeps
// running.
void ChatwootEventSocket::confirm() {
    confirmed_ = true;
    attemptTimer_.stop();
    nextDelay_ = timing_.reconnectDelay;
}

// The pause reached so far is kept, so if this attempt fails too, the next wait is still the
// longer one.
void ChatwootEventSocket::retryNow() {
    if (open_ && retryTimer_.isActive()) {
        retryTimer_.stop();
        connectNow();
    }
}

void ChatwootEventSocket::close() {
    open_ = false;
    retryTimer_.stop();
    attemptTimer_.stop();
    silenceTimer_.stop();
    confirmed_ = false;
    if (socket_) {
        // Disconnected first, so that closing does not run fail() and emit lost() for a wanted
        // end.
        socket_->disconnect(this);
        socket_->close();
        socket_->deleteLater();
    }
    socket_.clear();
}

bool ChatwootEventSocket::send(const QString& text) {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        return false;
    socket_->sendTextMessage(text);
    return true;
}

void ChatwootEventSocket::dropSocket() {
    attemptTimer_.stop();
    silenceTimer_.stop();
    if (!socket_)
        return;
    QWebSocket* socket = socket_;
    // Cleared and disconnected before abort(), which can emit signals at once and would otherwise
    // re-enter fail(). Deletion is deferred because this may run inside one of the socket's own
    // signals.
    socket_.clear();
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void ChatwootEventSocket::connectNow() {
    if (!open_)
        return;
    dropSocket();
    confirmed_ = false;
    QNetworkRequest request(address_);
    request.setSslConfiguration(tls_);
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(kMaxEventBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxEventBytes);
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->setSslConfiguration(tls_);
    socket_ = socket;
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket != socket_)
            return;
        silenceTimer_.start();
        socket->sendTextMessage(subscription_);
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
        if (socket != socket_)
            return;
        // Any text counts as a sign of life, not just a ping. The timer restarts before the
        // signal, since a receiver may call close() and a later start would arm it again.
        silenceTimer_.start();
        emit textReceived(text);
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError) {
                if (socket == socket_)
                    fail(socket->errorString());
            });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket == socket_)
            fail(QStringLiteral("closed (code %1)").arg(int(socket->closeCode())));
    });
    attemptTimer_.start();
    socket->open(request);
}

void ChatwootEventSocket::fail(const QString& reason) {
    const bool wasConfirmed = confirmed_;
    confirmed_ = false;
    dropSocket();
    if (!open_)
        return;
    const std::chrono::milliseconds pause = nextDelay_;
    // With the defaults the pauses run 1000, 2000, 4000, 8000, 16000 and then 30000 ms, as 32000
    // is capped.
    nextDelay_ = std::min(nextDelay_ * 2, timing_.maxReconnectDelay);
    // Started before lost() is emitted, so a receiver can call retryNow() or close() and have it
    // take effect.
    retryTimer_.start(pause);
    emit lost(reason, wasConfirmed, pause);
}

} // namespace solvane::chat
