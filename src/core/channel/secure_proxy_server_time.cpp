// The service's clock: the skew learnt from an HTTP 498 answer or a health check, kept across runs.

#include "channel/secure_proxy.h"

#include "channel/http_date.h"
#include "channel/proxy_http_exception.h"
#include "channel/secure_proxy_detail.h"
#include "infra/preference_store.h"

namespace solvane {

using spx_detail::localUnixSeconds;
using spx_detail::spxLog;

namespace {

// saveSkew writes under this key and loadSkew reads it back. Renaming it orphans the stored skew,
// so the next run would begin at 0.
const QString kSkewKey = QStringLiteral("spx_time_skew_sec");

// The Unix times (seconds) a service clock may plausibly show: from 1970 to the start of 2100. Anything
// else from a peer would store an absurd skew (or overflow while computing it) and is ignored.
constexpr qint64 kLatestServerTime = 4102444800;

std::optional<qint64> plausibleServerSeconds(long double seconds, const char* source) {
    // The range is tested before the cast because converting an out-of-range floating value to an
    // integer is undefined. The upper bound is exclusive: 4102444799 passes, 4102444800 does not.
    if (seconds >= 0 && seconds < static_cast<long double>(kLatestServerTime))
        return static_cast<qint64>(seconds);
    spxLog(QStringLiteral("ignoring implausible server time from %1").arg(QLatin1String(source)));
    return std::nullopt;
}

// A JSON number in seconds (or milliseconds when `divisor` is 1000), checked before any conversion.
std::optional<qint64> plausibleServerSeconds(const nlohmann::ordered_json& value, long double divisor,
                                             const char* source) {
    long double raw = 0;
    // Unsigned is tested first because is_number_integer is also true for unsigned numbers. A
    // value above the qint64 range would otherwise be read as signed and could wrap.
    if (value.is_number_unsigned())
        raw = static_cast<long double>(value.get<quint64>());
    else if (value.is_number_integer())
        raw = static_cast<long double>(value.get<qint64>());
    else if (value.is_number_float())
        raw = static_cast<long double>(value.get<double>()); // NaN fails every comparison below
    else
        return std::nullopt;
    // With divisor 1000, a raw 1700000000500 becomes 1700000000.5, and the cast in the other
    // overload drops the fraction, giving 1700000000.
    return plausibleServerSeconds(raw / divisor, source);
}

} // namespace

// Sends at most twice. Only a 498 leads to the second attempt, and only once a new skew has been
// saved; whatever the second attempt throws, even another 498, goes to the caller.
QCoro::Task<SPX::Env> SPX::sendOnceThenMaybeResyncAndRetry(PreparedRequest request, QString base,
                                                           std::shared_ptr<HttpClient> client) {
    // The exception is copied out of the handler because C++ does not allow co_await inside a
    // catch block.
    std::optional<ProxyHttpException> expired;
    try {
        // The arguments are not moved here, since the retry below needs them again.
        co_return co_await sendOnce(request, base, client);
    } catch (const ProxyHttpException& error) {
        if (error.status() != 498)
            throw;
        expired = error;
    }

    const auto& body = expired->body();
    std::optional<qint64> serverTime;
    if (body && body->is_object()) {
        const auto it = body->find("server_time");
        if (it != body->end() && it->is_number_integer())
            serverTime = plausibleServerSeconds(*it, 1, "body.server_time");
    }
    if (serverTime) {
        // Server minus local, so a positive skew means the local clock is behind: server
        // 1700000100 and local 1700000040 give 60.
        const qint64 skew = *serverTime - localUnixSeconds();
        saveSkew(skew);
        spxLog(QStringLiteral("498: skew set from body.server_time: %1 s").arg(skew));
        co_return co_await sendOnce(std::move(request), std::move(base), std::move(client));
    }
    spxLog(QStringLiteral("498: no server_time in body, syncing via /healthz …"));
    // When the sync fails, the caller gets the original 498 and not the reason the sync failed.
    if (!co_await syncServerTimeOnce(base, client))
        throw *expired;
    spxLog(QStringLiteral("retrying once after time sync"));
    co_return co_await sendOnce(std::move(request), std::move(base), std::move(client));
}

// Tries x-server-time, then date, then the body's ts, and saves a skew only from a plausible
// value. False means that the current skew was left alone.
QCoro::Task<bool> SPX::syncServerTimeOnce(QString base, std::shared_ptr<HttpClient> client) {
    try {
        HttpRequest http;
        http.method = "GET";
        http.url = QUrl(join(base, prefix(QStringLiteral("/healthz"))));
        http.connectTimeout = options_.transportTimeout;
        http.sendTimeout = options_.transportTimeout;
        http.receiveTimeout = options_.transportTimeout;
        const HttpResponse response = co_await client->send(std::move(http));

        std::optional<qint64> serverSeconds;
        if (const auto header = response.header("x-server-time")) {
            bool ok = false;
            const qint64 value = QString::fromLatin1(header->trimmed()).toLongLong(&ok);
            // A header that is not a number or is out of range leaves serverSeconds empty, so the
            // date header gets its turn.
            if (ok)
                serverSeconds = plausibleServerSeconds(static_cast<long double>(value), "x-server-time");
        }
        if (!serverSeconds) {
            if (const auto date = response.header("date")) {
                serverSeconds = parseHttpDate(QString::fromLatin1(*date));
                // A date header that is present but unusable ends the sync; ts is consulted only
                // when there is no date header.
                if (!serverSeconds)
                    co_return false;
                serverSeconds = plausibleServerSeconds(static_cast<long double>(*serverSeconds), "date");
                if (!serverSeconds)
                    co_return false;
            }
        }
        if (!serverSeconds && response.body && response.body->is_object()) {
            const auto it = response.body->find("ts");
            if (it != response.body->end() && it->is_number())
                serverSeconds = plausibleServerSeconds(*it, 1000, "body.ts");
        }
        if (!serverSeconds)
            co_return false;
        const qint64 skew = *serverSeconds - localUnixSeconds();
        saveSkew(skew);
        spxLog(QStringLiteral("synced time via /healthz, skew=%1 s").arg(skew));
        co_return true;
    } catch (...) {
        // A transport error also becomes false, which lets the caller rethrow its own 498.
        co_return false;
    }
}

void SPX::loadSkew() {
    try {
        // An absent entry counts as no skew. If the read throws, the assignment never happens and
        // skewSec_ keeps its value.
        skewSec_ = preferences_->getInt(kSkewKey).value_or(0);
        spxLog(QStringLiteral("loaded skew: %1 s").arg(skewSec_));
    } catch (...) {
    }
}

void SPX::saveSkew(qint64 seconds) {
    // Memory is updated before the store, so a failed write still leaves the new skew in force for
    // this run.
    skewSec_ = seconds;
    try {
        preferences_->setInt(kSkewKey, seconds);
        spxLog(QStringLiteral("saved skew: %1 s").arg(seconds));
    } catch (...) {
    }
}

} // namespace solvane
