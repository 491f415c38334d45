/*
 * Pools HTTP/2 connections under a key built from a request's URL and pin, and opens new ones over
 * TLS or plain TCP. getConnection joins or starts an attempt when the key has no entry, then hands
 * out the stored connection marked active. Each stored state runs a close timer whose callback
 * removes it from the pool. Nothing is locked, so calls and callbacks belong on one event-loop
 * thread.
 */
#include "transport/pinned_ip_h2_connection_manager.h"

#include "infra/coro.h"
#include "transport/h2_connection.h"
#include "transport/h2_transport_state.h"
#include "transport/pin_check.h"
#include "transport/socket_waits.h"
#include "transport/transport_error.h"
#include "transport/trusted_certificates.h"

#include <QSslConfiguration>
#include <QSslSocket>

namespace solvane {

namespace {

int portOf(const QUrl& uri) {
    return uri.port(uri.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

PinnedIpH2ConnectionManager::PinnedIpH2ConnectionManager(PinSource pinSource, TlsSettingsFor tlsSettingsFor,
                                                         std::chrono::milliseconds idleTimeout)
    : pinSource_(std::move(pinSource)), tlsSettingsFor_(std::move(tlsSettingsFor)), idleTimeout_(idleTimeout),
      alive_(std::make_shared<bool>(true)) {}

// An idle callback can outlive the pool while a caller still holds the state; it shares this flag
// and leaves `this` alone once it is false.
PinnedIpH2ConnectionManager::~PinnedIpH2ConnectionManager() {
    *alive_ = false;
}

std::optional<Pin> PinnedIpH2ConnectionManager::pinFor(const HttpRequest& request) const {
    if (request.pinInForce)
        return request.pinInForce;
    return pinSource_.pinInForce ? pinSource_.pinInForce() : std::nullopt;
}

// An empty ip leaves the address to name resolution of the URI host, while the pin still supplies
// the server name in sniHostFor.
QString PinnedIpH2ConnectionManager::connectHostFor(const QUrl& uri, const std::optional<Pin>& pin) const {
    if (pin && uri.scheme() == QLatin1String("https") && pin->host == uri.host() && !pin->ip.isEmpty())
        return pin->ip;
    return uri.host();
}

QString PinnedIpH2ConnectionManager::sniHostFor(const QUrl& uri, const std::optional<Pin>& pin) const {
    if (pin && uri.scheme() == QLatin1String("https") && pin->host == uri.host())
        return pin->host;
    return uri.host();
}

// Both lookups rely on this text. An https URL without a port and the same one with 443 share a
// key; a changed pin hash gives another key, and so a separate connection.
QString PinnedIpH2ConnectionManager::cacheKeyFor(const QUrl& uri, const std::optional<Pin>& pin) const {
    // The pin's hash is part of the key: a connection is approved for one key only.
    QString key = uri.scheme() + QLatin1String("://") + uri.host() + QLatin1Char(':') +
                  QString::number(portOf(uri)) + QLatin1Char('@') + connectHostFor(uri, pin);
    // The fallback pin adds only its hash; the address above was chosen from `pin` alone, as in
    // connect.
    const std::optional<Pin> keyPin = pin ? pin : (pinSource_.fallbackPin ? pinSource_.fallbackPin() : pin);
    if (keyPin && !keyPin->sha.isEmpty())
        key += QLatin1Char('#') + keyPin->sha;
    return key;
}

std::shared_ptr<H2Connection> PinnedIpH2ConnectionManager::pooledConnection(const HttpRequest& request) {
    const auto it = transports_.find(cacheKeyFor(request.url, pinFor(request)));
    if (it == transports_.end() || !it->second->connection()->isOpen())
        return nullptr;
    return it->second->active();
}

QCoro::Task<std::shared_ptr<H2Connection>> PinnedIpH2ConnectionManager::getConnection(HttpRequest request) {
    const QString key = cacheKeyFor(request.url, pinFor(request));
    if (!transports_.contains(key)) {
        // Requests arriving while an attempt runs wait on the same one, so three at once for one
        // key make one connection. A null entry counts as no attempt.
        auto pending = pendingConnects_[key];
        if (!pending) {
            pending = std::make_shared<PendingConnect>(connect(request, key));
            pendingConnects_[key] = pending;
        }
        const auto alive = alive_;
        std::shared_ptr<H2TransportState> state;
        try {
            state = co_await *pending;
        } catch (...) {
            // A failed attempt is forgotten so that the next request tries again; the comparison
            // spares a newer attempt under the same key.
            if (*alive && pendingConnects_[key] == pending)
                pendingConnects_.erase(key);
            throw;
        }
        if (pendingConnects_.contains(key) && pendingConnects_[key] == pending)
            pendingConnects_.erase(key);
        if (!transports_.contains(key))
            store(key, state);
    }
    if (!transports_.at(key)->connection()->isOpen()) {
        transports_.at(key)->dispose();
        transports_.erase(key);
        auto fresh = co_await connect(request, key);
        store(key, fresh);
    }
    co_return transports_.at(key)->active();
}

void PinnedIpH2ConnectionManager::store(const QString& key, std::shared_ptr<H2TransportState> state) {
    if (auto old = transports_.find(key); old != transports_.end() && old->second != state)
        old->second->dispose();
    transports_[key] = state;
    // The state owns the timer that holds this callback; a strong pointer in it would form a cycle
    // and keep the state alive.
    const std::weak_ptr<H2TransportState> weak = state;
    // The timer checks idleness when it fires. With a timeout of 15 s, a connection that goes idle
    // 10 s after this call and stays so is found 5 s idle at 15 s, and is closed 10 s later, at 25
    // s.
    state->scheduleClose([this, key, weak, alive = alive_] {
        if (!*alive)
            return;
        const auto current = weak.lock();
        const auto it = transports_.find(key);
        // A newer state may hold the key by now, so the callback removes only its own. `current`
        // keeps that state alive past the erase.
        if (current && it != transports_.end() && it->second == current) {
            transports_.erase(it);
            current->dispose();
        }
    });
}

void PinnedIpH2ConnectionManager::removeConnection(const std::shared_ptr<H2Connection>& connection) {
    for (auto it = transports_.begin(); it != transports_.end();) {
        if (it->second->connection() == connection) {
            it->second->dispose();
            it = transports_.erase(it);
        } else {
            ++it;
        }
    }
}

QCoro::Task<std::shared_ptr<H2TransportState>> PinnedIpH2ConnectionManager::connect(HttpRequest request,
                                                                                    QString key) {
    Q_UNUSED(key);
    ++connectCount_;
    const QUrl uri = request.url;
    // Read once, before the first wait: the address, the server name and the pin given to the TLS
    // settings agree even if the source changes meanwhile.
    const std::optional<Pin> pin = pinFor(request);
    std::optional<Pin> keyPin = pin;
    if (!keyPin && pinSource_.fallbackPin)
        keyPin = pinSource_.fallbackPin();
    ClientTlsSettings settings;
    if (tlsSettingsFor_)
        settings = co_await tlsSettingsFor_(uri, keyPin);

    auto socket = std::make_unique<QSslSocket>();
    const int port = portOf(uri);
    if (uri.scheme() == QLatin1String("https")) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        if (!settings.caCertificates.isEmpty())
            configuration.setCaCertificates(settings.caCertificates);
        configuration.setAllowedNextProtocols({QByteArrayLiteral("h2")});
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket->setSslConfiguration(configuration);
        QSslSocket* raw = socket.get();
        const auto acceptUntrusted = settings.acceptUntrusted;
        // Qt fails the handshake unless ignoreSslErrors is called while this signal runs. The
        // callback judges the certificate, whatever errors were listed; it is copied because the
        // socket outlives this coroutine.
        QObject::connect(raw, &QSslSocket::sslErrors, raw, [raw, acceptUntrusted](const QList<QSslError>&) {
            if (acceptUntrusted && acceptUntrusted(raw->peerCertificate()))
                raw->ignoreSslErrors();
        });
        raw->connectToHostEncrypted(connectHostFor(uri, pin), static_cast<quint16>(port),
                                    sniHostFor(uri, pin));
        co_await waitForSocket(raw, true, request.connectTimeout);
        if (raw->sslConfiguration().nextNegotiatedProtocol() != QByteArrayLiteral("h2"))
            throw H2NotSupportedError();
        // sslErrors is not emitted for a chain Qt accepts, so the key of such a server is checked
        // here, before the connection is handed out.
        if (settings.verifyPeer && !settings.verifyPeer(raw->peerCertificate(), uri.host(), port))
            throw TransportError(TransportError::Kind::BadCertificate, uri,
                                 QStringLiteral("The certificate of the response is not approved."));
    } else {
        co_await connectWithin(socket.get(), uri.host(), static_cast<quint16>(port), request.connectTimeout);
    }

    // HTTP/2 gathers its frames into one write per turn of the event loop; Nagle's algorithm would only hold
    // the next write back until the previous one is acknowledged.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Deleted through the event loop: the last reference may go inside one of the connection's own signals.
    auto connection = std::shared_ptr<H2Connection>(new H2Connection(std::move(socket)),
                                                    [](H2Connection* done) { done->deleteLater(); });
    auto state = std::make_shared<H2TransportState>(connection, idleTimeout_);
    const std::weak_ptr<H2TransportState> weak = state;
    QObject::connect(connection.get(), &H2Connection::activeChanged, connection.get(), [weak](bool isActive) {
        if (const auto current = weak.lock())
            current->onActiveChanged(isActive);
    });
    co_return state;
}

namespace {

QCoro::Task<ClientTlsSettings> pinnedTlsSettingsFor(QString extraCaBundle, QUrl uri,
                                                    std::optional<Pin> keyPin) {
    ClientTlsSettings settings;
    if (!extraCaBundle.isEmpty())
        settings.caCertificates = co_await trustedCaCertificatesAsync(extraCaBundle);
    const QString uriHost = uri.host();
    // Both callbacks are called after this coroutine has ended, so they hold copies. Without a pin
    // pinMatches gives false, and the https connection is refused.
    settings.acceptUntrusted = [uriHost, keyPin](const QSslCertificate& certificate) {
        return pinMatches(certificate, uriHost, keyPin);
    };
    settings.verifyPeer = [keyPin](const QSslCertificate& certificate, const QString& host, int) {
        return pinMatches(certificate, host, keyPin);
    };
    co_return settings;
}

} // namespace

PinnedIpH2ConnectionManager::TlsSettingsFor pinnedTlsSettings(QString extraCaBundle) {
    // A plain lambda that calls a coroutine: if it were a coroutine itself, its capture would live
    // in the closure and not in the coroutine's frame. Passed by value, the path lasts through the
    // wait.
    return [extraCaBundle](QUrl uri, std::optional<Pin> keyPin) {
        return pinnedTlsSettingsFor(extraCaBundle, std::move(uri), std::move(keyPin));
    };
}

} // namespace solvane
