#pragma once

#include "channel/call_kind.h"
#include "config/settings.h"
#include "infra/call_slots.h"
#include "infra/coro.h"
#include "transport/http_client.h"
#include "transport/pin.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace solvane {

class PreferenceStore;
class PublicDnsResolver;

namespace protocol {
class EnvelopeCipher;
class HmacSha256;
} // namespace protocol

// The expected shape of an answer payload.
enum class PayloadShape { Object, List };

// A payload of another shape than the caller expects.
class PayloadTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The route requests take; BYPASS (pinned IP) is the only one.
enum class RouteMode { Bypass };

// The secure proxy: the one path of every account-service request. It signs the query, decrypts and unwraps
// the answer, corrects the clock on HTTP 498, and chooses the pinned route (sticky pin, remembered pin,
// detection over the stored pins, public-DNS fallback). One instance per process, owned by the composition
// root; tests make their own.
class SPX {
public:
    using Json = nlohmann::ordered_json;

    struct Options {
        std::chrono::milliseconds transportTimeout{10000};
        std::chrono::milliseconds healthzTimeout{10000};
        std::chrono::milliseconds badIpDuration{120000};
        std::chrono::milliseconds idleTimeout{15000};
        std::chrono::milliseconds dnsTimeout{3000};
    };

    // The internal result of one exchange.
    struct Env {
        int status = 200;
        std::optional<Json> data;
    };

    // A request as the route layer prepares it from get/post.
    struct PreparedRequest {
        QString method;
        QString signedPath;
        QString urlPath;
        std::optional<QueryParams> query;
        std::optional<Json> data;
        PayloadShape shape = PayloadShape::Object;
        CallKind kind = CallKind::Read;
    };

    // Builds the HTTP client all routes send through (the pinned HTTP/2 client in production).
    using ClientFactory = std::function<std::shared_ptr<HttpClient>(SPX&)>;
    // Resolves fallback addresses through public DNS.
    using FallbackResolver = std::function<QCoro::Task<QStringList>()>;

    SPX(Settings settings, std::shared_ptr<PreferenceStore> preferences, Options options);
    SPX(Settings settings, std::shared_ptr<PreferenceStore> preferences);
    ~SPX();
    SPX(const SPX&) = delete;
    SPX& operator=(const SPX&) = delete;

    void setClientFactory(ClientFactory factory);
    void setFallbackResolver(FallbackResolver resolver);

    // --- request envelope ---
    void setAuth(std::optional<QString> value);
    QCoro::Task<Env> sendOnce(PreparedRequest request, QString base, std::shared_ptr<HttpClient> client);
    QCoro::Task<Env> sendOnceThenMaybeResyncAndRetry(PreparedRequest request, QString base,
                                                     std::shared_ptr<HttpClient> client);
    QCoro::Task<bool> syncServerTimeOnce(QString base, std::shared_ptr<HttpClient> client);
    void loadSkew();
    void saveSkew(qint64 seconds);
    qint64 skewSec() const { return skewSec_; }

    QueryParams buildQuery(const std::optional<QueryParams>& query, const QString& method,
                           const QString& signedPath) const;
    QString hmacSortedQuery(const QList<std::pair<QString, QString>>& map) const;
    static QString randHex();
    qint64 nowSec() const;
    static QString normPath(const QString& path);
    static QString prefix(const QString& path);
    static QString join(const QString& base, const QString& path);
    QByteArray deriveAesKey();
    Json decryptResponse(const Json& envelope);

    // --- routes ---
    QCoro::Task<std::optional<Json>> get(QString path, std::optional<QueryParams> query = std::nullopt,
                                         PayloadShape shape = PayloadShape::Object,
                                         CallKind kind = CallKind::Read);
    QCoro::Task<std::optional<Json>> post(QString path, std::optional<Json> data = std::nullopt,
                                          PayloadShape shape = PayloadShape::Object,
                                          CallKind kind = CallKind::Write);
    QCoro::Task<> bootstrap();
    QCoro::Task<> refreshRoute();
    QCoro::Task<> saveDomainsFromGetdns(Json list);
    QCoro::Task<std::optional<Pin>> detectAndPersistBestBypassPin();
    QCoro::Task<bool> healthzCheckWithPin(Pin pin);

    QString baseUrl() const;
    bool isDirect() const { return false; }
    std::optional<QString> currentStickyIp() const;
    QString routeHint() const { return routeHint_; }
    // The latest failure of a route to the service, "{ip}: {reason in plain words}"; none until one failed.
    const std::optional<QString>& lastRouteFailure() const { return lastRouteFailure_; }
    RouteMode routeMode() const { return routeMode_; }
    std::optional<Pin> stickyPin() const { return stickyPin_; }
    std::optional<Pin> currentPin() const { return currentPin_; }
    const QList<Pin>& persistedPins() const { return persistedPins_; }
    bool isBadIp(const QString& ip) const;
    void markBadIp(const QString& ip);

    // --- pin source of the pinned transport ---
    // The active pin: the current pin, else the sticky pin.
    std::optional<Pin> activePin() const;
    // The default pin when no pins are stored, otherwise none.
    std::optional<Pin> fallbackPinForKeyCheck() const;
    Pin defaultPin() const;
    // The key check of the pinned transport against the active pin (else the fallback pin).
    bool pinMatches(const QSslCertificate& certificate, const QString& host) const;
    std::shared_ptr<HttpClient> bypassClient() const { return bypassClient_; }

    const Settings& settings() const { return settings_; }
    const Options& options() const { return options_; }

    // The payload of an answer body: "data" (else "error") of a {"status": integer, …} object, otherwise the
    // body itself; only an object (shape Object) or a list (shape List) is kept, the other container
    // shape throws PayloadTypeError. (In secure_proxy_unwrap.cpp, free of the rest of the channel.)
    static Env unwrap(std::optional<Json> body, PayloadShape shape);

private:
    QCoro::Task<std::optional<Json>> request(QString method, QString path, std::optional<QueryParams> query,
                                             std::optional<Json> data, PayloadShape shape, CallKind kind);
    QCoro::Task<Env> sendThroughChain(PreparedRequest request);
    // Whether a failed request may have reached the service (anything but a transport failure that proves
    // otherwise), and so whether the chain may send it again on the next route.
    static bool mayHaveArrived(std::exception_ptr failure);
    static bool mayMoveOn(const PreparedRequest& request, std::exception_ptr failure);
    QUrl parsedUrl(const QString& url);
    HttpRequest httpRequestFor(PreparedRequest& request, const QString& method, const QString& url);
    Env openAnswer(HttpResponse response, const QString& method, const QString& url, PayloadShape shape);
    QCoro::Task<Env> sendOnFallback(PreparedRequest request);
    QCoro::Task<> runBootstrap();
    QCoro::Task<> primeBypassOnAppOpen();
    QCoro::Task<> primeFromFallbackDns();
    QCoro::Task<std::optional<Pin>> detectOne(Pin pin);
    QCoro::Task<bool> runHealthz(Pin pin);
    void initBypassClient();
    std::shared_ptr<HttpClient> makePinnedClient();
    void loadPersistedPins();
    void savePersistedPins(const QList<Pin>& pins);
    std::optional<Pin> loadPersistedPin();
    void savePersistedPin(const Pin& pin);
    void removePersistedPin();
    void setStickyPin(const Pin& pin);
    void invalidateSticky();
    QString currentBase() const;

    Settings settings_;
    std::shared_ptr<PreferenceStore> preferences_;
    Options options_;
    ClientFactory clientFactory_;
    FallbackResolver fallbackResolver_;
    std::shared_ptr<PublicDnsResolver> dnsResolver_;

    std::optional<QString> authValue_;
    qint64 skewSec_ = 0;
    std::optional<QByteArray> aesKey_;
    std::unique_ptr<protocol::EnvelopeCipher> gcm_; // under aesKey_, made on first use
    std::unique_ptr<protocol::HmacSha256> signer_;  // keyed with the signing key once
    QHash<QString, QUrl> parsedUrls_;               // request URLs parsed once (bounded)

    RouteMode routeMode_ = RouteMode::Bypass;
    QList<Pin> persistedPins_;
    std::optional<Pin> stickyPin_;
    std::optional<Pin> currentPin_;
    QHash<QString, QDateTime> badIpUntil_;
    // Calls under way at once: as many as one HTTP/2 connection carries. The others wait holding only their
    // parameters; a call is signed, sealed and framed only once it has its slot.
    static constexpr int kCallsInFlight = 256;
    CallSlots callSlots_{kCallsInFlight};
    QString routeHint_;
    std::optional<QString> lastRouteFailure_;
    std::shared_ptr<SharedTask<void>> bootstrapFuture_;
    std::shared_ptr<HttpClient> bypassClient_;
};

} // namespace solvane
