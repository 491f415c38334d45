// Finding a working route: the bootstrap, health checks of pins and fallback addresses, bad addresses.

#include "channel/secure_proxy.h"

#include "channel/route_failure_text.h"
#include "channel/secure_proxy_detail.h"
#include "dns/public_dns_resolver.h"

#include <QCoreApplication>

#include <vector>

namespace solvane {

using spx_detail::errorText;
using spx_detail::spxLog;

// Calls that arrive during the run wait for the same one, and later calls find it kept.
// runBootstrap and what it calls must not use get or post: these wait for the bootstrap and so for
// themselves.
QCoro::Task<> SPX::bootstrap() {
    if (!bootstrapFuture_)
        bootstrapFuture_ = std::make_shared<SharedTask<void>>(runBootstrap());
    // The local copy keeps the task alive for this caller if refreshRoute resets the member in the
    // meantime.
    const auto shared = bootstrapFuture_;
    co_await *shared;
}

// Callers already waiting finish with the old run. The new run reads the skew and the pins from
// the store again; the client and the marks on bad addresses are kept.
QCoro::Task<> SPX::refreshRoute() {
    bootstrapFuture_.reset();
    co_await bootstrap();
}

QCoro::Task<> SPX::runBootstrap() {
    loadSkew();
    loadPersistedPins();
    routeMode_ = RouteMode::Bypass;
    initBypassClient();
    // With at least one stored pin, DNS is not asked here even if all of them fail; the request
    // chain turns to it when a request comes.
    if (!persistedPins_.isEmpty()) {
        spxLog(QStringLiteral("✅ Route mode: BYPASS (has %1 pins)").arg(persistedPins_.size()));
        co_await primeBypassOnAppOpen();
    } else {
        spxLog(QStringLiteral(
            "✅ Route mode: BYPASS (first launch, skip probe, use fallback with public DNS + localdns)"));
        co_await primeFromFallbackDns();
    }
}

void SPX::initBypassClient() {
    if (bypassClient_)
        return;
    bypassClient_ = clientFactory_ ? clientFactory_(*this) : makePinnedClient();
    // The key is cached here, so the first encrypted answer does not have to wait for its
    // derivation.
    deriveAesKey();
}

QCoro::Task<> SPX::primeBypassOnAppOpen() {
    const auto winner = co_await detectAndPersistBestBypassPin();
    if (!winner) {
        spxLog(QStringLiteral(
            "prime bypass: no working pin (will fallback to DIRECT at request time if needed)"));
        co_return;
    }
    setStickyPin(*winner);
    spxLog(QStringLiteral("prime bypass: sticky pin = %1 (permanent until failure)").arg(winner->ip));
}

// A standard exception is logged and not passed on, so a first launch without a network still
// finishes the bootstrap and leaves the search to the request chain. Unlike in sendOnFallback, a
// passing address becomes the sticky pin and is stored.
QCoro::Task<> SPX::primeFromFallbackDns() {
    try {
        spxLog(QStringLiteral("resolving %1 via public DNS...").arg(settings_.fallbackApiHost));
        QStringList ips;
        if (fallbackResolver_)
            ips = co_await fallbackResolver_();
        else
            ips = co_await dnsResolver_->resolve();
        if (ips.isEmpty()) {
            spxLog(QStringLiteral("no IPs resolved for %1").arg(settings_.fallbackApiHost));
            co_return;
        }
        spxLog(QStringLiteral("resolved IPs: [%1]").arg(ips.join(QStringLiteral(", "))));
        for (const QString& ip : ips) {
            const Pin pin{ip, settings_.frontHost, settings_.defaultPinSha};
            if (co_await healthzCheckWithPin(pin)) {
                setStickyPin(pin);
                spxLog(QStringLiteral("fallback DNS prime success -> %1").arg(ip));
                co_return;
            }
            spxLog(QStringLiteral("IP %1 health check failed, trying next").arg(ip));
        }
        spxLog(QStringLiteral("all resolved IPs failed health check"));
    } catch (const std::exception& error) {
        spxLog(QStringLiteral("fallback DNS resolve error: %1").arg(errorText(error)));
    }
}

// Takes the pin by value because the coroutine can outlive the list it came from. Catching here
// keeps one broken check from ending the loop that awaits the others.
QCoro::Task<std::optional<Pin>> SPX::detectOne(Pin pin) {
    try {
        spxLog(QStringLiteral("detect: try pin %1 host=%2").arg(pin.ip, pin.host));
        if (co_await healthzCheckWithPin(pin)) {
            spxLog(QStringLiteral("detect: healthz OK -> %1").arg(pin.ip));
            co_return pin;
        }
        markBadIp(pin.ip);
    } catch (const std::exception& error) {
        spxLog(QStringLiteral("detect: pin %1 error: %2").arg(pin.ip, errorText(error)));
        markBadIp(pin.ip);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<Pin>> SPX::detectAndPersistBestBypassPin() {
    QList<Pin> candidates;
    for (const Pin& pin : persistedPins_)
        if (!isBadIp(pin.ip))
            candidates.append(pin);
    if (candidates.isEmpty()) {
        spxLog(QStringLiteral("detect: no valid pins to check"));
        co_return std::nullopt;
    }
    spxLog(QStringLiteral("detect: parallel checking %1 pins...").arg(candidates.size()));
    // Tasks start at once; awaiting them in list order makes the first working pin in the list the winner,
    // whichever answers sooner.
    std::vector<QCoro::Task<std::optional<Pin>>> checks;
    checks.reserve(static_cast<size_t>(candidates.size()));
    for (const Pin& pin : candidates)
        checks.push_back(detectOne(pin));
    std::optional<Pin> winner;
    for (auto& check : checks) {
        // The loop goes on after a winner is known, so no check is left running and every failing
        // address gets its mark. If the first pin fails and the second and third pass, the second
        // wins and the first is marked bad.
        auto result = co_await std::move(check);
        if (!winner && result)
            winner = std::move(result);
    }
    if (winner)
        savePersistedPin(*winner);
    co_return winner;
}

QCoro::Task<bool> SPX::runHealthz(Pin pin) {
    HttpRequest http;
    http.method = "GET";
    http.url = QUrl(join(QStringLiteral("https://") + pin.host, prefix(QStringLiteral("/healthz"))));
    http.headers.append(std::pair<QByteArray, QByteArray>("content-type", "application/json"));
    if (authValue_ && !authValue_->isEmpty())
        http.headers.append(std::pair<QByteArray, QByteArray>("Authorization", authValue_->toUtf8()));
    http.connectTimeout = options_.transportTimeout;
    http.sendTimeout = options_.transportTimeout;
    http.receiveTimeout = options_.transportTimeout;
    http.pinInForce = pin;
    const auto client = bypassClient_;
    const HttpResponse response = co_await client->send(std::move(http));
    spxLog(QStringLiteral("HEALTHZ via %1 -> %2").arg(pin.ip).arg(response.status));
    if (response.status != 200)
        lastRouteFailure_ = QCoreApplication::translate("RouteFailureText", "%1: 服务返回 HTTP %2")
                                .arg(pin.ip)
                                .arg(response.status);
    co_return response.status == 200;
}

// A false result has two sources. An exception, such as one from the time limit over the whole
// check, marks the address bad here; a status other than 200 does not, so detectOne and the
// detection step of the chain mark it themselves.
QCoro::Task<bool> SPX::healthzCheckWithPin(Pin pin) {
    try {
        initBypassClient();
        spxLog(QStringLiteral("healthz check with pin ip=%1 host=%2 sha=%3").arg(pin.ip, pin.host, pin.sha));
        co_return co_await withTimeout(runHealthz(pin), options_.healthzTimeout, QStringLiteral("healthz"));
    } catch (const std::exception& error) {
        spxLog(QStringLiteral("HEALTHZ via %1 error: %2").arg(pin.ip, errorText(error)));
        lastRouteFailure_ = QStringLiteral("%1: %2").arg(pin.ip, routeFailureText(std::current_exception()));
    }
    markBadIp(pin.ip);
    co_return false;
}

// With the default of 120000 ms, an address marked at 12:00:00 counts as usable again from
// 12:02:00; a new mark in between starts the time over.
void SPX::markBadIp(const QString& ip) {
    badIpUntil_.insert(ip, QDateTime::currentDateTimeUtc().addMSecs(options_.badIpDuration.count()));
}

// An expired entry stays in the map and simply no longer counts. The marks live in memory only, so
// a restart forgets them.
bool SPX::isBadIp(const QString& ip) const {
    const auto it = badIpUntil_.constFind(ip);
    return it != badIpUntil_.constEnd() && *it > QDateTime::currentDateTimeUtc();
}

} // namespace solvane
