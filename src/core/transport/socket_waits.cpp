/*
 * Turns Qt socket signals into steps a coroutine can await: a wait attaches handlers that finish
 * one Completion, then suspends on it. connectWithin and encryptWithin start their operation and
 * leave the waiting to waitForSocket, while readUntilClosed attaches its own handlers because it
 * counts bytes and restarts its timer. Handlers, timers and the cancel registration are locals of
 * the waiting coroutine, so they last exactly as long as the wait.
 */
#include "transport/socket_waits.h"

#include "infra/coro.h"
#include "transport/transport_error.h"

#include <QAbstractSocket>
#include <QSslSocket>
#include <QTimer>

#include <cerrno>
#include <memory>
#include <vector>

namespace solvane {
namespace {

// The limits are kept by a QTimer, not by the system, so ETIMEDOUT is filled in by hand to give
// callers a code as other socket failures do.
SocketError timedOut(const QString& what) {
    return SocketError(what, SocketError::OsError{ETIMEDOUT, QStringLiteral("Connection timed out")});
}

// Signal connections that end with the wait, so no handler outlives the coroutine frame it reports to.
class Connections {
public:
    // Destroying a QMetaObject::Connection does not disconnect it, so each one is ended
    // explicitly.
    ~Connections() {
        for (const auto& connection : connections_)
            QObject::disconnect(connection);
    }
    void add(QMetaObject::Connection connection) { connections_.push_back(std::move(connection)); }

private:
    std::vector<QMetaObject::Connection> connections_;
};

// A certificate that fails verification also arrives as SslHandshakeFailedError, so it counts as a
// TLS failure and not as a socket one.
bool isTlsFailure(QAbstractSocket::SocketError code) {
    return code == QAbstractSocket::SslHandshakeFailedError || code == QAbstractSocket::SslInternalError ||
           code == QAbstractSocket::SslInvalidUserDataError;
}

// Finishes `done` on the next turn of the event loop: the resumed coroutine may destroy the socket or timer
// whose signal is being delivered.
template <class T, class... Value>
void deliverLater(Completion<T> done, std::exception_ptr error, Value... value) {
    // The timer has no context object, so the delivery still happens when the socket is destroyed
    // first; everything it needs is captured by copy.
    QTimer::singleShot(0, [done, error, value...]() mutable {
        if (error)
            done.setError(error);
        else
            done.setValue(value...);
    });
}

// Ends the wait for `done` with OperationCancelled once `cancel` is cancelled, while the registration lives.
template <class T> CancelToken::Registration endOnCancel(const CancelToken& cancel, Completion<T> done) {
    return cancel.onCancel([done] { deliverLater(done, std::make_exception_ptr(OperationCancelled())); });
}

} // namespace

SocketError socketErrorOf(const QAbstractSocket& socket) {
    std::optional<SocketError::OsError> os;
    // Codes without a case, such as HostNotFoundError, leave the system error empty and are
    // described by errorString() alone.
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        os = SocketError::OsError{ECONNREFUSED, QStringLiteral("Connection refused")};
        break;
    case QAbstractSocket::NetworkError:
        os = SocketError::OsError{ENETUNREACH, QStringLiteral("Network is unreachable")};
        break;
    case QAbstractSocket::RemoteHostClosedError:
        os = SocketError::OsError{ECONNRESET, QStringLiteral("Connection reset by peer")};
        break;
    default:
        break;
    }
    return SocketError(socket.errorString(), os);
}

QCoro::Task<> waitForSocket(QAbstractSocket* socket, bool encrypted, std::chrono::milliseconds limit,
                            CancelToken cancel) {
    Completion<void> done;
    Connections connections;
    if (encrypted) {
        auto* tls = qobject_cast<QSslSocket*>(socket);
        connections.add(
            QObject::connect(tls, &QSslSocket::encrypted, socket, [done] { deliverLater(done, nullptr); }));
    } else if (socket->state() == QAbstractSocket::ConnectedState) {
        // The connected signal has already been emitted and would not come again, so there is
        // nothing to wait for.
        co_return;
    } else {
        connections.add(QObject::connect(socket, &QAbstractSocket::connected, socket,
                                         [done] { deliverLater(done, nullptr); }));
    }
    // The exception is built while the signal is being delivered, since the socket may be gone or
    // hold another error by the time the coroutine resumes.
    connections.add(QObject::connect(
        socket, &QAbstractSocket::errorOccurred, socket, [socket, done](QAbstractSocket::SocketError code) {
            if (isTlsFailure(code))
                deliverLater(done, std::make_exception_ptr(TlsHandshakeError(socket->errorString())));
            else
                deliverLater(done, std::make_exception_ptr(socketErrorOf(*socket)));
        }));
    // Declared outside the branch so that it lives across the co_await; inside, it would be
    // destroyed before it could fire.
    QTimer timer;
    if (limit.count() > 0) {
        timer.setSingleShot(true);
        connections.add(QObject::connect(&timer, &QTimer::timeout, [done] {
            deliverLater(done, std::make_exception_ptr(timedOut(QStringLiteral("Connection timed out"))));
        }));
        timer.start(limit);
    }
    // Must stay a named local: a discarded registration would end on this line and cancellation
    // would no longer reach the wait.
    const auto registration = endOnCancel(cancel, done);
    co_await done;
}

QCoro::Task<> connectWithin(QAbstractSocket* socket, QString host, quint16 port,
                            std::chrono::milliseconds limit, CancelToken cancel) {
    socket->connectToHost(host, port);
    co_await waitForSocket(socket, false, limit, std::move(cancel));
}

QCoro::Task<> encryptWithin(QSslSocket* socket, QString serverName, std::chrono::milliseconds limit,
                            CancelToken cancel) {
    // Mode and name must be set before the handshake starts. The name replaces the host the socket
    // was connected to, so a socket opened to an IP address is still verified against serverName.
    socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket->setPeerVerifyName(serverName);
    socket->startClientEncryption();
    co_await waitForSocket(socket, true, limit, std::move(cancel));
}

QCoro::Task<qint64> readUntilClosed(QAbstractSocket* socket, std::chrono::milliseconds inactivity,
                                    CancelToken cancel) {
    auto received = std::make_shared<qint64>(0);
    Completion<qint64> done;
    Connections connections;
    QTimer idle;
    idle.setSingleShot(true);

    // Only arriving bytes restart the timer. With a limit of 5000 ms and data at 3000 and 7000 ms,
    // the deadline moves from 5000 to 8000 and then to 12000.
    const auto drain = [socket, received, &idle, inactivity] {
        const qint64 count = socket->readAll().size();
        if (count > 0) {
            *received += count;
            idle.start(inactivity);
        }
    };
    // Bytes still buffered when the connection ends are added before the total is reported.
    const auto finish = [socket, received, done] {
        *received += socket->readAll().size();
        deliverLater(done, nullptr, *received);
    };
    connections.add(QObject::connect(socket, &QIODevice::readyRead, socket, drain));
    connections.add(QObject::connect(socket, &QAbstractSocket::disconnected, socket, finish));
    connections.add(QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
                                     [socket, done, finish](QAbstractSocket::SocketError code) {
                                         // Qt reports the peer's close as an error, but here it is
                                         // the expected end and yields the byte count.
                                         if (code == QAbstractSocket::RemoteHostClosedError)
                                             finish();
                                         else
                                             deliverLater(done,
                                                          std::make_exception_ptr(socketErrorOf(*socket)));
                                     }));
    connections.add(QObject::connect(&idle, &QTimer::timeout, [done, inactivity] {
        deliverLater(done, std::make_exception_ptr(timedOut(
                               QStringLiteral("No data received for %1 ms").arg(inactivity.count()))));
    }));
    // Started whatever the value: unlike in waitForSocket, zero does not mean unlimited here.
    idle.start(inactivity);
    // Data buffered before the handlers were attached may raise no further readyRead, so it is
    // collected now.
    drain();
    // A socket that is already closed emits no more disconnected signals, so the end is reported
    // by hand.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        finish();
    const auto registration = endOnCancel(cancel, done);
    co_return co_await done;
}

} // namespace solvane
