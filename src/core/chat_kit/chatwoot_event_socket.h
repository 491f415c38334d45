#pragma once

// The event socket of one contact, kept open: it connects, sends the subscription, watches the server's pings
// and, after a drop, a silent server or a failed attempt, connects again after a pause that starts at
// `reconnectDelay` and doubles up to `maxReconnectDelay` (back to the shortest once a subscription is
// confirmed). Nothing is retried after close().

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QWebSocket;

namespace solvane::chat {

class ChatwootEventSocket : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds attemptLimit{20000};  // from opening to the confirmed subscription
        std::chrono::milliseconds pingInterval{3000};   // the server's; three missed pings end the connection
        std::chrono::milliseconds reconnectDelay{1000}; // the first pause before connecting again
        std::chrono::milliseconds maxReconnectDelay{30000};
    };

    ChatwootEventSocket(QUrl address, QSslConfiguration tls, Timing timing, QObject* parent = nullptr);
    ~ChatwootEventSocket() override;

    // Connects now (dropping any connection or pending attempt); `subscription` is sent once connected, on
    // this and every later connection.
    void open(QString subscription);
    // The subscription was confirmed: this attempt succeeded.
    void confirm();
    // Connects at once when waiting for the next attempt; otherwise nothing.
    void retryNow();
    // Closes the connection; no more attempts.
    void close();
    // Sends a text on a connected socket; false when there is none.
    bool send(const QString& text);
    bool isConfirmed() const { return confirmed_; }

signals:
    void textReceived(const QString& text);
    // A connection or an attempt ended for `reason`; `wasConfirmed` whether its subscription had been
    // confirmed. The next attempt starts in `retryIn`.
    void lost(const QString& reason, bool wasConfirmed, std::chrono::milliseconds retryIn);

private:
    void connectNow();
    void fail(const QString& reason);
    void dropSocket();

    QUrl address_;
    QSslConfiguration tls_;
    Timing timing_;
    QString subscription_;
    QPointer<QWebSocket> socket_;
    QTimer attemptTimer_;
    QTimer silenceTimer_;
    QTimer retryTimer_;
    std::chrono::milliseconds nextDelay_;
    bool confirmed_ = false;
    bool open_ = false;
};

} // namespace solvane::chat
