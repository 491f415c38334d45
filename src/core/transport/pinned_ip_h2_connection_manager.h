#pragma once

#include "transport/http_client.h"
#include "transport/pin.h"

#include <QCoroTask>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace solvane {

class H2Connection;
class H2TransportState;
template <class T> class SharedTask;

// Answers, whenever a connection is made or a certificate checked, which pin a request is meant to reach
// and which pin the key check falls back to.
struct PinSource {
    std::function<std::optional<Pin>()> pinInForce;
    std::function<std::optional<Pin>()> fallbackPin;
};

// TLS settings of one connection attempt.
struct ClientTlsSettings {
    QList<QSslCertificate> caCertificates; // empty: the platform's default store
    std::function<bool(const QSslCertificate&)> acceptUntrusted;
    std::function<bool(const QSslCertificate&, const QString& host, int port)> verifyPeer;
};

// The connection pool of the pinned account-service client: connects to the pinned IP while presenting the
// URI host, accepts only a server whose key matches the pin, keeps one HTTP/2 connection per key, shares
// connection attempts and closes idle connections.
class PinnedIpH2ConnectionManager {
public:
    // Fills the TLS settings for `uri`; `keyPin` is the pin the certificate must match (the pin in force,
    // else the fallback pin), or none.
    // May wait (for the trusted certificates) without holding up the event loop.
    using TlsSettingsFor = std::function<QCoro::Task<ClientTlsSettings>(QUrl uri, std::optional<Pin> keyPin)>;

    PinnedIpH2ConnectionManager(PinSource pinSource, TlsSettingsFor tlsSettingsFor,
                                std::chrono::milliseconds idleTimeout = std::chrono::seconds(15));
    ~PinnedIpH2ConnectionManager();

    QCoro::Task<std::shared_ptr<H2Connection>> getConnection(HttpRequest request);
    // The open pooled connection for `request` handed out as getConnection would, or null when there is
    // none (getConnection then connects); it neither suspends nor copies the request.
    std::shared_ptr<H2Connection> pooledConnection(const HttpRequest& request);
    void removeConnection(const std::shared_ptr<H2Connection>& connection);

    QString connectHostFor(const QUrl& uri, const std::optional<Pin>& pin) const;
    QString sniHostFor(const QUrl& uri, const std::optional<Pin>& pin) const;
    // Scheme, host, port, the address connected to and the hash of the key the certificate is checked
    // against (the pin's, else the fallback pin's).
    QString cacheKeyFor(const QUrl& uri, const std::optional<Pin>& pin) const;
    // The pin in force for `request`: its own pin when it names one, otherwise the pin source's.
    std::optional<Pin> pinFor(const HttpRequest& request) const;

    // Pooled connections now, and connection attempts made since construction.
    std::size_t connectionCount() const { return transports_.size(); }
    int connectCount() const { return connectCount_; }

private:
    using PendingConnect = SharedTask<std::shared_ptr<H2TransportState>>;

    QCoro::Task<std::shared_ptr<H2TransportState>> connect(HttpRequest request, QString key);
    void store(const QString& key, std::shared_ptr<H2TransportState> state);

    PinSource pinSource_;
    TlsSettingsFor tlsSettingsFor_;
    std::chrono::milliseconds idleTimeout_;
    std::map<QString, std::shared_ptr<H2TransportState>> transports_;
    std::map<QString, std::shared_ptr<PendingConnect>> pendingConnects_;
    std::shared_ptr<bool> alive_;
    int connectCount_ = 0;
};

// Default TLS settings of the pinned client: the platform store plus an optional extra CA bundle; an
// untrusted chain is accepted, and a trusted one kept, only when the key matches `keyPin`.
PinnedIpH2ConnectionManager::TlsSettingsFor pinnedTlsSettings(QString extraCaBundle);

} // namespace solvane
