/*
 * Runs a request over a pooled connection and translates the exceptions of the layers below into
 * TransportError. The pool is first asked for a connection that is ready; getConnection is awaited
 * only when there is none. What fails before submit goes through connectFailure and is marked
 * NotDelivered; after submit, RequestNotProcessedError gets the same mark. Timeouts and socket
 * failures also take the connection out of the pool.
 */
#include "transport/pinned_h2_http_client.h"

#include "infra/coro.h"
#include "transport/h2_connection.h"
#include "transport/pinned_ip_h2_connection_manager.h"
#include "transport/transport_error.h"

namespace solvane {

namespace {

// Failures while connecting, as the HTTP client reports them: no request has left on the connection yet.
TransportError connectFailure(const QUrl& uri, std::exception_ptr error) {
    constexpr auto notDelivered = TransportError::Delivery::NotDelivered;
    try {
        // Rethrowing lets the catch clauses below pick the kind by the error's type.
        std::rethrow_exception(error);
    } catch (const TransportError& transport) {
        return transport.notDelivered();
    } catch (const H2NotSupportedError& notSupported) {
        // The not-supported handler fails the request with the error it receives.
        return TransportError(TransportError::Kind::Other, uri, notSupported.message(), error, std::nullopt,
                              notDelivered);
    } catch (const SocketError& socket) {
        // The kind hangs on the wording: a SocketError whose message contains "timed out" becomes
        // ConnectionTimeout, so rewording such messages changes what callers see.
        const auto kind = socket.message().contains(QLatin1String("timed out"))
                              ? TransportError::Kind::ConnectionTimeout
                              : TransportError::Kind::ConnectionError;
        return TransportError(kind, uri, socket.message(), error, std::nullopt, notDelivered);
    } catch (const std::exception& other) {
        return TransportError(TransportError::Kind::Other, uri, QString::fromUtf8(other.what()), error,
                              std::nullopt, notDelivered);
    }
}

} // namespace

PinnedH2HttpClient::PinnedH2HttpClient(std::shared_ptr<PinnedIpH2ConnectionManager> pool)
    : pool_(std::move(pool)) {}

QCoro::Task<HttpResponse> PinnedH2HttpClient::send(HttpRequest request) {
    // Copied, as the timeout is further down, because the request is moved into submit and the
    // error paths still need both.
    const QUrl uri = request.url;
    std::shared_ptr<H2Connection> connection = pool_->pooledConnection(request);
    if (!connection) {
        std::exception_ptr failure;
        try {
            connection = co_await pool_->getConnection(request);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            throw connectFailure(uri, failure);
    }

    const auto receiveTimeout = request.receiveTimeout;
    try {
        // The order of the handlers matters: SendTimeoutError derives from TimeoutError and
        // RequestNotProcessedError from SocketError, so each must be caught before its base.
        co_return co_await connection->submit(std::move(request));
    } catch (const SendTimeoutError& timeout) {
        // A connection that cannot send or answer in time is not handed out again.
        pool_->removeConnection(connection);
        throw TransportError(TransportError::Kind::SendTimeout, uri, QString::fromUtf8(timeout.what()),
                             std::current_exception());
    } catch (const TimeoutError&) {
        // Other streams on this connection are not cut off: the pool disposes its entry, which
        // calls finish, and the socket closes once they are done.
        pool_->removeConnection(connection);
        throw TransportError(
            TransportError::Kind::ReceiveTimeout, uri,
            QStringLiteral("The request took longer than %1 ms to receive data.").arg(receiveTimeout.count()),
            std::current_exception());
    } catch (const ResponseTooLargeError& tooLarge) {
        // The connection stays pooled here, since only this one stream was reset.
        throw TransportError(TransportError::Kind::BadResponse, uri, QString::fromUtf8(tooLarge.what()),
                             std::current_exception());
    } catch (const RequestNotProcessedError& notProcessed) {
        pool_->removeConnection(connection);
        throw TransportError(TransportError::Kind::ConnectionError, uri, notProcessed.message(),
                             std::current_exception(), std::nullopt, TransportError::Delivery::NotDelivered);
    } catch (const SocketError& socket) {
        pool_->removeConnection(connection);
        throw TransportError(TransportError::Kind::ConnectionError, uri, socket.message(),
                             std::current_exception());
    }
}

} // namespace solvane
