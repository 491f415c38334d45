/*
 * Sends signed API requests over connections bound to a pinned address and key, and looks for a
 * route that works. A request waits for the shared bootstrap, then tries the sticky pin, the
 * remembered pin, the stored pins and last the addresses from DNS. On the chosen route it is
 * signed with the corrected clock, sent, repeated once after a 498 answer, and its envelope is
 * opened. Requests on one object share stickyPin_, currentPin_ and badIpUntil_, and these can
 * change at every co_await. The connection pool reads the pin through callbacks, so it must be set
 * before sending.
 */
#include "network/secure_proxy.h"

#include "common/request_signature.h"
#include "common/response_envelope.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "network/envelope_crypto.h"
#include "network/http_date.h"
#include "network/pin_check.h"
#include "network/pinned_h2_http_client.h"
#include "network/pinned_ip_h2_connection_manager.h"
#include "network/proxy_http_exception.h"
#include "network/public_dns_resolver.h"
#include "network/route_failure_text.h"
#include "network/service_unavailable_exception.h"
#include "network/transport_error.h"
#include "utils/peer_json.h"

#include <QUrl>

#include <algorithm>
#include <vector>

namespace solvane {

namespace {

const QString kTag = QStringLiteral("SPX");
const QString kSkewKey = QStringLiteral("spx_time_skew_sec");
const QString kPinsKey = QStringLiteral("spx_persisted_pins");
const QString kPinKey = QStringLiteral("spx_persisted_bypass_ip");
const QString kApiPathPrefix = QStringLiteral("/pbxproj");
const QString kUnavailableMessage = ServiceUnavailableException::userMessage();

void spxLog(const QString& text) {
    log(kTag, text);
}

// The device clock without the stored correction. New skews are measured against it; measuring
// against nowSec() would mix the old skew into the new one.
qint64 localUnixSeconds() {
    return QDateTime::currentMSecsSinceEpoch() / 1000;
}

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Overwrites the first entry of that name in place, or appends one when there is none.
void setParam(QueryParams& params, const QString& key, const QString& value) {
    for (auto& [name, existing] : params) {
        if (name == key) {
            existing = value;
            return;
        }
    }
    params.append(std::pair<QString, QString>(key, value));
}

// The Unix times (seconds) a service clock may plausibly show: from 1970 to the start of 2100. Anything
// else from a peer would store an absurd skew (or overflow while computing it) and is ignored.
constexpr qint64 kLatestServerTime = 4102444800;

std::optional<qint64> plausibleServerSeconds(long double seconds, const char* source) {
    // The range is tested before the cast, because converting a floating value that does not fit
    // into qint64 is undefined. So 4102444799 passes, while -1 and 4102444800 are refused.
    if (seconds >= 0 && seconds < static_cast<long double>(kLatestServerTime))
        return static_cast<qint64>(seconds);
    spxLog(QStringLiteral("ignoring implausible server time from %1").arg(QLatin1String(source)));
    return std::nullopt;
}

// A JSON number in seconds (or milliseconds when `divisor` is 1000), checked before any conversion.
std::optional<qint64> plausibleServerSeconds(const nlohmann::ordered_json& value, long double divisor,
                                             const char* source) {
    long double raw = 0;
    // Unsigned has to be asked first: is_number_integer is also true for unsigned numbers, and one
    // above the signed maximum would not survive being read as qint64.
    if (value.is_number_unsigned())
        raw = static_cast<long double>(value.get<quint64>());
    else if (value.is_number_integer())
        raw = static_cast<long double>(value.get<qint64>());
    else if (value.is_number_float())
        raw = static_cast<long double>(value.get<double>()); // NaN fails every comparison below
    else
        return std::nullopt;
    // With divisor 1000, a value of 1700000000500 becomes 1700000000.5 and is cut to 1700000000
    // seconds.
    return plausibleServerSeconds(raw / divisor, source);
}

QString pinHost(const std::optional<Pin>& pin) {
    return pin ? pin->host : QStringLiteral("null");
}

} // namespace

// The resolver and the signer read settings_, not the parameter, which has been moved from by
// then. Members are initialised in the order of their declaration, so settings_ must stay declared
// before both.
SPX::SPX(Settings settings, std::shared_ptr<PreferenceStore> preferences, Options options)
    : settings_(std::move(settings)), preferences_(std::move(preferences)), options_(options),
      dnsResolver_(std::make_shared<PublicDnsResolver>(settings_, options.dnsTimeout)),
      signer_(std::make_unique<protocol::HmacSha256>(settings_.signingKey.toStdString())) {}

SPX::SPX(Settings settings, std::shared_ptr<PreferenceStore> preferences)
    : SPX(std::move(settings), std::move(preferences), Options{}) {}

SPX::~SPX() = default;

// Takes effect only before the first request or refreshRoute, as initBypassClient builds the
// client once and keeps it.
void SPX::setClientFactory(ClientFactory factory) {
    clientFactory_ = std::move(factory);
}

// Replaces the public DNS lookup both while priming and in the last step of the chain; it is read
// again at each lookup.
void SPX::setFallbackResolver(FallbackResolver resolver) {
    fallbackResolver_ = std::move(resolver);
}

// ---------------------------------------------------------------------------------------------------------
// Request envelope

void SPX::setAuth(std::optional<QString> value) {
    // Read each time a request is built, so a new value also applies to a retry under way. An
    // absent or empty value sends no Authorization header.
    authValue_ = std::move(value);
}

QString SPX::normPath(const QString& path) {
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

// Builds the path that goes into the URL: "user" and "/user" both give "/pbxproj/user". The
// signature covers the path without this prefix, which normPath supplies.
QString SPX::prefix(const QString& path) {
    return path.startsWith(QLatin1Char('/')) ? kApiPathPrefix + path
                                             : kApiPathPrefix + QLatin1Char('/') + path;
}

QString SPX::join(const QString& base, const QString& path) {
    QString left = base;
    if (left.endsWith(QLatin1Char('/')))
        left.chop(1);
    return left + normPath(path);
}

// The time as the service sees it: with a skew of -30, a local time of 1000 gives 970.
qint64 SPX::nowSec() const {
    return localUnixSeconds() + skewSec_;
}

QString SPX::randHex() {
    const QByteArray random = envelope_crypto::secureRandomBytes(16);
    return QString::fromLatin1(random.toHex());
}

// Signs the pairs joined in order of their names, so the order in which a caller added them does
// not matter: b=2 and a=1 are signed as "a=1&b=2". The values go in as plain text, without
// percent-encoding. Sorting pointers avoids copying the texts.
QString SPX::hmacSortedQuery(const QList<std::pair<QString, QString>>& map) const {
    std::vector<const std::pair<QString, QString>*> sorted;
    sorted.reserve(static_cast<size_t>(map.size()));
    qsizetype length = 0;
    for (const auto& entry : map) {
        sorted.push_back(&entry);
        length += entry.first.size() + entry.second.size() + 2;
    }
    // QString's ordering compares UTF-16 code units.
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    QString joined;
    joined.reserve(length);
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0)
            joined += QLatin1Char('&');
        joined += sorted[i]->first;
        joined += QLatin1Char('=');
        joined += sorted[i]->second;
    }
    const QByteArray text = joined.toUtf8();
    return QString::fromLatin1(
        signer_->hexDigest(std::string_view(text.constData(), static_cast<size_t>(text.size()))));
}

// Method and path enter the signature but not the query: they are put into the copy `signedMap`
// alone, while the outgoing query gains just timestamp, nonce and signature. Every call takes a
// new time and nonce, so a request that is sent again must come through here again and not reuse
// an old query.
QueryParams SPX::buildQuery(const std::optional<QueryParams>& query, const QString& method,
                            const QString& signedPath) const {
    QueryParams q = query.value_or(QueryParams{});
    const QString ts = QString::number(nowSec());
    const QString nonce = randHex();
    QueryParams signedMap = q;
    // setParam, not append: a caller's own parameter called timestamp is replaced here and again
    // in `q` below, so the signed and the sent value agree.
    setParam(signedMap, QStringLiteral("timestamp"), ts);
    setParam(signedMap, QStringLiteral("nonce"), nonce);
    setParam(signedMap, QStringLiteral("method"), method.toUpper());
    setParam(signedMap, QStringLiteral("path"), signedPath);
    const QString signature = hmacSortedQuery(signedMap);
    setParam(q, QStringLiteral("timestamp"), ts);
    setParam(q, QStringLiteral("nonce"), nonce);
    setParam(q, QStringLiteral("signature"), signature);
    return q;
}

QByteArray SPX::deriveAesKey() {
    // Derived from the seed on first use and then kept for the life of the object.
    if (!aesKey_)
        aesKey_ = QByteArray::fromStdString(protocol::deriveEnvelopeKey(settings_.aesKeySeed.toStdString()));
    return *aesKey_;
}

// Returns the JSON object inside an encrypted answer, or throws; there is no partial result. The
// cipher is built with the first envelope and used again for later ones.
SPX::Json SPX::decryptResponse(const Json& envelope) {
    if (!gcm_) {
        const QByteArray key = deriveAesKey();
        gcm_ = std::make_unique<protocol::EnvelopeCipher>(
            std::string_view(key.constData(), static_cast<size_t>(key.size())));
    }
    // Hands out references into `envelope`, which outlives their use below, so large data is not
    // copied. A missing member throws from at(), one of another type from the check.
    auto member = [&envelope](const char* name) -> const std::string& {
        const auto& value = envelope.at(name);
        if (!value.is_string())
            throw envelope_crypto::CryptoError(std::string("envelope member ") + name + " is not a text");
        return value.get_ref<const std::string&>();
    };
    const auto opened = gcm_->open(member("iv"), member("data"), member("tag"));
    if (!opened)
        throw envelope_crypto::CryptoError(
            "envelope does not open (bad Base64, nonce or tag size, or authentication tag mismatch)");
    auto parsed = parsePeerJson(std::string_view(*opened));
    if (parsed.is_discarded()) {
        // The JSON reader accepts well-formed UTF-8 only, so a valid plaintext passes without a check of its
        // own; a refused one is told apart here.
        if (!QByteArrayView(opened->data(), static_cast<qsizetype>(opened->size())).isValidUtf8())
            throw envelope_crypto::CryptoError("plaintext is not UTF-8");
        throw envelope_crypto::CryptoError("plaintext is not JSON");
    }
    if (!parsed.is_object())
        throw envelope_crypto::CryptoError("plaintext is not a JSON object");
    return parsed;
}

// Returns a copy and not a reference, since a later call may empty the map.
QUrl SPX::parsedUrl(const QString& url) {
    // A client calls a handful of endpoints over and over; parsing each URL once saves that work on every
    // request (QUrl is shared, so a hit costs a reference count).
    constexpr qsizetype kMaxParsedUrls = 256;
    if (const auto it = parsedUrls_.constFind(url); it != parsedUrls_.constEnd())
        return *it;
    // The 257th distinct URL empties the whole map, which bounds its memory. Nothing depends on an
    // entry being there, as a miss parses the URL again.
    if (parsedUrls_.size() >= kMaxParsedUrls)
        parsedUrls_.clear();
    return *parsedUrls_.insert(url, QUrl(url));
}

// The work before and after the exchange lives in plain functions: a coroutine keeps every local of its
// body in its heap frame for as long as it waits, and thousands of requests may be waiting at once.
HttpRequest SPX::httpRequestFor(PreparedRequest& request, const QString& method, const QString& url) {
    HttpRequest http;
    http.method = method.toLatin1();
    http.url = parsedUrl(url);
    http.headers.append(std::pair<QByteArray, QByteArray>("content-type", "application/json"));
    if (authValue_ && !authValue_->isEmpty())
        http.headers.append(std::pair<QByteArray, QByteArray>("Authorization", authValue_->toUtf8()));
    // Signed here, at the moment of sending, so a retry after a clock correction carries a new
    // timestamp.
    http.query = buildQuery(request.query, method, request.signedPath);
    // Leaves the request without its body, so one PreparedRequest serves one send. Callers that
    // may have to send again pass a copy.
    http.body = std::move(request.data);
    http.connectTimeout = options_.transportTimeout;
    http.sendTimeout = options_.transportTimeout;
    http.receiveTimeout = options_.transportTimeout;
    // The setting is in KiB: 2048 allows 2097152 bytes.
    http.maxResponseBytes = qsizetype(settings_.maxResponseKib) * 1024;
    return http;
}

SPX::Env SPX::openAnswer(HttpResponse response, const QString& method, const QString& url,
                         PayloadShape shape) {
    spxLog(method + QLatin1Char(' ') + url + QLatin1String(" -> ") + QString::number(response.status));
    // The body travels with the exception because the handling of status 498 looks for the
    // server's time in it.
    if (response.status < 200 || response.status > 299)
        throw ProxyHttpException(response.status, std::move(response.body));

    std::optional<Json> body = std::move(response.body);
    // An answer counts as encrypted only when all four members are present; other bodies go to
    // unwrap as they came.
    if (body && body->is_object() && body->contains("v") && body->contains("iv") && body->contains("data") &&
        body->contains("tag")) {
        try {
            body = decryptResponse(*body);
            spxLog(QStringLiteral("response decrypted"));
        } catch (const std::exception& error) {
            spxLog(QStringLiteral("response decrypt failed: %1; fallback raw").arg(errorText(error)));
        }
    }
    return unwrap(std::move(body), shape);
}

QCoro::Task<SPX::Env> SPX::sendOnce(PreparedRequest request, QString base,
                                    std::shared_ptr<HttpClient> client) {
    // Compared and signed in upper case, so "get" is accepted. An unknown method throws before
    // anything is signed or sent.
    const QString method = request.method.toUpper();
    static const QStringList allowed = {QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("PUT"),
                                        QStringLiteral("DELETE")};
    if (!allowed.contains(method))
        throw std::invalid_argument(
            QStringLiteral("Unsupported method: %1").arg(request.method).toStdString());
    const QString url = join(base, request.urlPath);
    co_return openAnswer(co_await client->send(httpRequestFor(request, method, url)), method, url,
                         request.shape);
}

// Sends a request and, when the answer is 498, corrects the clock and sends it a second time. The
// second attempt calls sendOnce directly, so another 498 reaches the caller instead of starting a
// loop.
QCoro::Task<SPX::Env> SPX::sendOnceThenMaybeResyncAndRetry(PreparedRequest request, QString base,
                                                           std::shared_ptr<HttpClient> client) {
    // A coroutine cannot await inside a catch block, so the exception is carried out in this
    // variable and dealt with below.
    std::optional<ProxyHttpException> expired;
    try {
        // Passes copies, because the request, base and client are needed again for a retry.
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
        // A time given as text or as a fraction counts as absent, and the health endpoint is asked
        // instead.
        if (it != body->end() && it->is_number_integer())
            serverTime = plausibleServerSeconds(*it, 1, "body.server_time");
    }
    if (serverTime) {
        // A server time of 1700000100 against a local 1700000000 gives 100, which nowSec() then
        // adds to every timestamp.
        const qint64 skew = *serverTime - localUnixSeconds();
        saveSkew(skew);
        spxLog(QStringLiteral("498: skew set from body.server_time: %1 s").arg(skew));
        co_return co_await sendOnce(std::move(request), std::move(base), std::move(client));
    }
    spxLog(QStringLiteral("498: no server_time in body, syncing via /healthz …"));
    // Without a corrected clock a retry would be signed with the same wrong time, so the caller
    // gets the first 498 back.
    if (!co_await syncServerTimeOnce(base, client))
        throw *expired;
    spxLog(QStringLiteral("retrying once after time sync"));
    co_return co_await sendOnce(std::move(request), std::move(base), std::move(client));
}

// Sets the skew from the health endpoint and tells whether that worked. The time comes from the
// x-server-time header, else from Date, else from `ts` in the body. Errors end as false, so the
// caller can still report its own 498.
QCoro::Task<bool> SPX::syncServerTimeOnce(QString base, std::shared_ptr<HttpClient> client) {
    try {
        // Goes out unsigned, so it does not depend on the clock it is meant to correct.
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
            if (ok)
                serverSeconds = plausibleServerSeconds(static_cast<long double>(value), "x-server-time");
        }
        if (!serverSeconds) {
            // A Date header that is present but cannot be used ends the attempt; `ts` is looked at
            // only when there is no such header.
            if (const auto date = response.header("date")) {
                serverSeconds = parseHttpDate(QString::fromLatin1(*date));
                if (!serverSeconds)
                    co_return false;
                serverSeconds = plausibleServerSeconds(static_cast<long double>(*serverSeconds), "date");
                if (!serverSeconds)
                    co_return false;
            }
        }
        if (!serverSeconds && response.body && response.body->is_object()) {
            const auto it = response.body->find("ts");
            // `ts` is in milliseconds, unlike the two headers, hence the divisor of 1000.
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
        co_return false;
    }
}

void SPX::loadSkew() {
    try {
        // Nothing stored means no correction. If reading throws, the skew held in memory stays.
        skewSec_ = preferences_->getInt(kSkewKey).value_or(0);
        spxLog(QStringLiteral("loaded skew: %1 s").arg(skewSec_));
    } catch (...) {
    }
}

void SPX::saveSkew(qint64 seconds) {
    // Set in memory first, so the correction holds for this run even if it cannot be stored.
    skewSec_ = seconds;
    try {
        preferences_->setInt(kSkewKey, seconds);
        spxLog(QStringLiteral("saved skew: %1 s").arg(seconds));
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------------------------
// Routes

// Plain functions handing back request's task: no coroutine frame of their own.
QCoro::Task<std::optional<SPX::Json>> SPX::get(QString path, std::optional<QueryParams> query,
                                               PayloadShape shape) {
    return request(QStringLiteral("GET"), std::move(path), std::move(query), std::nullopt, shape);
}

QCoro::Task<std::optional<SPX::Json>> SPX::post(QString path, std::optional<Json> data, PayloadShape shape) {
    return request(QStringLiteral("POST"), std::move(path), std::nullopt, std::move(data), shape);
}

QCoro::Task<std::optional<SPX::Json>> SPX::request(QString method, QString path,
                                                   std::optional<QueryParams> query, std::optional<Json> data,
                                                   PayloadShape shape) {
    // Every request waits for the first route search, so the chain below starts with loaded pins
    // and, if one was found, a sticky pin.
    co_await bootstrap();
    // For "user/info" the signed path is "/user/info" and the URL path "/pbxproj/user/info".
    PreparedRequest prepared{method, normPath(path), prefix(path), std::move(query), std::move(data), shape};
    if (prepared.urlPath.contains(QLatin1String("getdns"))) {
        spxLog(QStringLiteral("Current route mode: BYPASS"));
        spxLog(QLatin1String("_stickyPin: ") + pinHost(stickyPin_));
        spxLog(QLatin1String("_currentPin: ") + pinHost(currentPin_));
        spxLog(QLatin1String("baseUrl: ") + baseUrl());
    }
    initBypassClient();
    Env env = co_await sendThroughChain(std::move(prepared));
    co_return std::move(env.data);
}

// Works down four kinds of route until one carries the request. In steps 2 and 3 a route is chosen
// by its health check, and whatever the request itself then meets goes to the caller; only the
// sticky route, used unchecked, falls through to the next step when sending fails.
QCoro::Task<SPX::Env> SPX::sendThroughChain(PreparedRequest request) {
    // 1. Sticky route, without a health check.
    if (stickyPin_) {
        // A copy, because another request may reset stickyPin_ while this one waits, and the
        // address is still needed afterwards.
        const Pin sticky = *stickyPin_;
        // Must precede the send: currentBase() takes the host from it, and the connection pool
        // asks for the active pin.
        currentPin_ = sticky;
        bool transportFailure = false;
        try {
            co_return co_await sendOnceThenMaybeResyncAndRetry(request, currentBase(), bypassClient_);
        } catch (const ProxyHttpException& error) {
            // A status below 500 is the service's own answer, which another route would not
            // change. Only 5xx and transport errors count against the route.
            if (error.status() < 500)
                throw;
        } catch (const TransportError&) {
            transportFailure = true;
            lastRouteFailure_ =
                QStringLiteral("%1: %2").arg(sticky.ip, routeFailureText(std::current_exception()));
        }
        // Marked before detection starts, so step 3 skips this address.
        markBadIp(sticky.ip);
        // Also deletes the remembered pin, so step 2 does not pick the same route again.
        invalidateSticky();
        spxLog(transportFailure ? QStringLiteral("sticky path transport error; fallback detect")
                                : QStringLiteral("sticky path failed; fallback detect"));
    }

    // 2. The remembered pin, after a passing health check.
    if (const auto remembered = loadPersistedPin()) {
        // The health check alone decides here; the list of bad addresses is not consulted as it is
        // in step 3.
        if (co_await healthzCheckWithPin(*remembered)) {
            setStickyPin(*remembered);
            // setStickyPin leaves a currentPin_ that is already set, so it is assigned here to
            // send the request to the address just checked.
            currentPin_ = stickyPin_;
            spxLog(QStringLiteral("set sticky pin from persisted: %1").arg(remembered->ip));
            co_return co_await sendOnceThenMaybeResyncAndRetry(request, currentBase(), bypassClient_);
        }
    }

    // 3. Detection over the stored pins, in list order.
    routeHint_ = persistedPins_.isEmpty() ? QStringLiteral("none")
                                          : QStringLiteral("pins(%1)").arg(persistedPins_.size());
    // A copy, because savePersistedPins may replace the member during one of the waits in this
    // loop.
    const QList<Pin> candidates = persistedPins_;
    for (const Pin& pin : candidates) {
        if (isBadIp(pin.ip))
            continue;
        if (co_await healthzCheckWithPin(pin)) {
            setStickyPin(pin);
            spxLog(QStringLiteral("detect: healthz OK -> %1").arg(pin.ip));
            // Outside any try block, so a failure here ends the search instead of moving on to the
            // next pin.
            co_return co_await sendOnceThenMaybeResyncAndRetry(request, currentBase(), bypassClient_);
        }
        // healthzCheckWithPin marks the address itself only after an exception; this also covers
        // an answer other than 200.
        markBadIp(pin.ip);
    }

    // 4. Fallback addresses from public DNS.
    spxLog(QStringLiteral("pins failed; trying fallback (priority 2)"));
    std::optional<Env> result;
    // Whatever is thrown in this last step leaves `result` empty and ends as the one
    // ServiceUnavailableException below.
    try {
        result = co_await sendOnFallback(std::move(request));
    } catch (...) {
    }
    if (!result) {
        spxLog(QStringLiteral("fallback failed; service unavailable"));
        throw ServiceUnavailableException(kUnavailableMessage);
    }
    co_return *result;
}

// Sends on the first resolved address that passes its health check. The addresses are checked one
// after another, in the resolver's order.
QCoro::Task<SPX::Env> SPX::sendOnFallback(PreparedRequest request) {
    QStringList ips;
    if (fallbackResolver_)
        ips = co_await fallbackResolver_();
    else
        ips = co_await dnsResolver_->resolve();
    if (ips.isEmpty()) {
        spxLog(QStringLiteral("fallback DNS resolution failed"));
        lastRouteFailure_ = QStringLiteral("%1: 域名解析无结果（公共 DNS 与 DNS-over-HTTPS 均未找到地址）")
                                .arg(settings_.fallbackApiHost);
        throw ServiceUnavailableException(kUnavailableMessage);
    }
    for (const QString& ip : ips) {
        // DNS yields bare addresses, so the configured front host and default key hash complete
        // the pin.
        const Pin pin{ip, settings_.frontHost, settings_.defaultPinSha};
        if (co_await healthzCheckWithPin(pin)) {
            // Only currentPin_ is set. The address is neither made sticky nor stored, so without a
            // sticky pin the next request goes through the chain again.
            currentPin_ = pin;
            spxLog(QStringLiteral("fallback IP %1 works").arg(ip));
            co_return co_await sendOnceThenMaybeResyncAndRetry(
                std::move(request), QStringLiteral("https://") + settings_.frontHost + QStringLiteral(":443"),
                bypassClient_);
        }
    }
    spxLog(QStringLiteral("all fallback IPs failed"));
    throw ServiceUnavailableException(kUnavailableMessage);
}

// The first caller starts the work and the others await the same SharedTask, so requests arriving
// together at startup cause one route search, not one each.
QCoro::Task<> SPX::bootstrap() {
    if (!bootstrapFuture_)
        bootstrapFuture_ = std::make_shared<SharedTask<void>>(runBootstrap());
    // The local copy keeps the task alive for this waiter when refreshRoute drops the member in
    // the meantime.
    const auto shared = bootstrapFuture_;
    co_await *shared;
}

QCoro::Task<> SPX::refreshRoute() {
    // Requests already waiting finish on the old task, while those that come later wait for the
    // new one.
    bootstrapFuture_.reset();
    co_await bootstrap();
}

// Loads the saved state and then looks for a first route. The pins must be loaded before the
// branch below, which chooses between checking them and asking DNS.
QCoro::Task<> SPX::runBootstrap() {
    loadSkew();
    loadPersistedPins();
    routeMode_ = RouteMode::Bypass;
    initBypassClient();
    // Neither branch throws for want of a route. Bootstrap then just ends without a sticky pin,
    // and the request searches further in sendThroughChain.
    if (!persistedPins_.isEmpty()) {
        spxLog(QStringLiteral("✅ Route mode: BYPASS (has %1 pins)").arg(persistedPins_.size()));
        co_await primeBypassOnAppOpen();
    } else {
        spxLog(QStringLiteral(
            "✅ Route mode: BYPASS (first launch, skip probe, use fallback with public DNS + localdns)"));
        co_await primeFromFallbackDns();
    }
}

// Builds the client once; later calls return at once, so callers may use it freely as a guard
// before sending.
void SPX::initBypassClient() {
    if (bypassClient_)
        return;
    bypassClient_ = clientFactory_ ? clientFactory_(*this) : makePinnedClient();
    // Fills the key cache ahead of time, so the first encrypted answer finds it ready.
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

// Looks for a first route when no pins are stored. Unlike sendOnFallback it makes the address that
// works sticky and stores it, so later requests start from it.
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
        // Only logged, because an exception leaving here would fail the bootstrap that every
        // request awaits.
        spxLog(QStringLiteral("fallback DNS resolve error: %1").arg(errorText(error)));
    }
}

// Checks one pin and turns a failed check or a standard exception into nullopt, so one bad pin
// does not break the loop that awaits the others.
QCoro::Task<std::optional<Pin>> SPX::detectOne(Pin pin) {
    try {
        spxLog(QStringLiteral("detect: try pin %1 host=%2").arg(pin.ip, pin.host));
        if (co_await healthzCheckWithPin(pin)) {
            spxLog(QStringLiteral("detect: healthz OK -> %1").arg(pin.ip));
            co_return pin;
        }
        // Needed for an answer other than 200, which healthzCheckWithPin reports without marking
        // the address.
        markBadIp(pin.ip);
    } catch (const std::exception& error) {
        spxLog(QStringLiteral("detect: pin %1 error: %2").arg(pin.ip, errorText(error)));
        markBadIp(pin.ip);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<Pin>> SPX::detectAndPersistBestBypassPin() {
    QList<Pin> candidates;
    // Addresses still marked as bad are left out. If that leaves none, no check is made and there
    // is no winner.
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
    // Goes on after a winner is found, so that every check started above is awaited before the
    // vector is destroyed. The wait therefore lasts as long as the slowest check, not the first
    // success. With pins A, B and C, where A fails and C answers before B, B still wins if it
    // works.
    for (auto& check : checks) {
        auto result = co_await std::move(check);
        if (!winner && result)
            winner = std::move(result);
    }
    if (winner)
        savePersistedPin(*winner);
    co_return winner;
}

// Asks the health endpoint through one given pin; exactly 200 passes, so a 204 counts as a
// failure. Exceptions go to healthzCheckWithPin, which logs them.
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
    // The pin goes with the request itself, because parallel checks each need their own address
    // and cannot share currentPin_.
    http.pinInForce = pin;
    // Holds its own reference, so the client stays alive for the whole wait.
    const auto client = bypassClient_;
    const HttpResponse response = co_await client->send(std::move(http));
    spxLog(QStringLiteral("HEALTHZ via %1 -> %2").arg(pin.ip).arg(response.status));
    if (response.status != 200)
        lastRouteFailure_ = QStringLiteral("%1: 服务返回 HTTP %2").arg(pin.ip).arg(response.status);
    co_return response.status == 200;
}

// Runs the health check under its own time limit, on top of the transport timeouts, and turns a
// standard exception into false.
QCoro::Task<bool> SPX::healthzCheckWithPin(Pin pin) {
    try {
        initBypassClient();
        spxLog(QStringLiteral("healthz check with pin ip=%1 host=%2 sha=%3").arg(pin.ip, pin.host, pin.sha));
        // Awaited inside the try block; handing the task back instead would let its errors pass
        // the catch below.
        co_return co_await withTimeout(runHealthz(pin), options_.healthzTimeout, QStringLiteral("healthz"));
    } catch (const std::exception& error) {
        spxLog(QStringLiteral("HEALTHZ via %1 error: %2").arg(pin.ip, errorText(error)));
        lastRouteFailure_ = QStringLiteral("%1: %2").arg(pin.ip, routeFailureText(std::current_exception()));
    }
    // Reached only after an exception. An answer other than 200 has already returned false, and
    // its callers decide whether to mark the address.
    markBadIp(pin.ip);
    co_return false;
}

void SPX::markBadIp(const QString& ip) {
    // A repeated failure starts the period anew. UTC keeps the comparison in isBadIp free of time
    // zone and daylight saving changes.
    badIpUntil_.insert(ip, QDateTime::currentDateTimeUtc().addMSecs(options_.badIpDuration.count()));
}

bool SPX::isBadIp(const QString& ip) const {
    const auto it = badIpUntil_.constFind(ip);
    // Expired entries stay in the map but no longer count: with a duration of 60 s, an address
    // marked at 12:00:00 may be tried again from 12:01:00.
    return it != badIpUntil_.constEnd() && *it > QDateTime::currentDateTimeUtc();
}

void SPX::setStickyPin(const Pin& pin) {
    stickyPin_ = pin;
    // Keeps an existing currentPin_, so a caller that wants the new pin used at once has to assign
    // it as well.
    if (!currentPin_)
        currentPin_ = pin;
    savePersistedPin(pin);
}

// Forgets the route in memory and in the preferences together; a stored pin left behind would come
// back through loadPersistedPin.
void SPX::invalidateSticky() {
    stickyPin_.reset();
    currentPin_.reset();
    removePersistedPin();
}

// A failure to store is logged and not passed on, since the pin in memory works without it.
void SPX::savePersistedPin(const Pin& pin) {
    try {
        preferences_->setString(kPinKey, pin.toJsonText());
        spxLog(QStringLiteral("saved bypass pin: %1").arg(pin.ip));
    } catch (const std::exception& error) {
        spxLog(QStringLiteral("save bypass pin failed: %1").arg(errorText(error)));
    }
}

// Missing, empty and unreadable entries all give nullopt, which sendThroughChain treats as having
// no remembered route.
std::optional<Pin> SPX::loadPersistedPin() {
    try {
        const auto text = preferences_->getString(kPinKey);
        if (!text || text->isEmpty())
            return std::nullopt;
        auto pin = Pin::fromJsonText(*text);
        if (pin)
            spxLog(QStringLiteral("load persisted pin: %1").arg(pin->ip));
        return pin;
    } catch (const std::exception& error) {
        spxLog(QStringLiteral("load persisted pin failed: %1").arg(errorText(error)));
        return std::nullopt;
    }
}

void SPX::removePersistedPin() {
    try {
        preferences_->remove(kPinKey);
    } catch (...) {
    }
}

void SPX::loadPersistedPins() {
    try {
        QList<Pin> pins;
        // An entry that cannot be read is skipped and the others are kept.
        for (const QString& text : preferences_->getStringList(kPinsKey).value_or(QStringList{}))
            if (auto pin = Pin::fromJsonText(text))
                pins.append(*pin);
        // Assigned only after the whole list has been read, so a half-built list is never in use.
        persistedPins_ = pins;
        spxLog(QStringLiteral("loaded pins: %1").arg(pins.size()));
    } catch (const std::exception& error) {
        spxLog(QStringLiteral("load pins failed: %1").arg(errorText(error)));
        persistedPins_.clear();
    }
}

void SPX::savePersistedPins(const QList<Pin>& pins) {
    // Memory comes first, so the new pins serve this run even if storing them fails.
    persistedPins_ = pins;
    try {
        QStringList texts;
        for (const Pin& pin : pins)
            texts.append(pin.toJsonText());
        preferences_->setStringList(kPinsKey, texts);
        spxLog(QStringLiteral("saved pins: %1").arg(pins.size()));
    } catch (const std::exception& error) {
        spxLog(QStringLiteral("save pins failed: %1").arg(errorText(error)));
    }
}

QCoro::Task<> SPX::saveDomainsFromGetdns(Json list) {
    const QList<Pin> pins = Pin::listFrom(list);
    // A list without a usable pin leaves the present pins and the sticky route as they are.
    if (pins.isEmpty())
        co_return;
    // Has to be worked out before savePersistedPins overwrites the old list. The order does not
    // matter: A, B against a stored B, A counts as unchanged.
    const bool unchanged = pins.size() == persistedPins_.size() &&
                           std::all_of(pins.begin(), pins.end(),
                                       [this](const Pin& pin) { return persistedPins_.contains(pin); });
    savePersistedPins(pins);
    const bool stickyListed = stickyPin_ && std::any_of(pins.begin(), pins.end(), [this](const Pin& pin) {
                                  return pin.host == stickyPin_->host && pin.ip == stickyPin_->ip;
                              });
    // The sticky route survives only if the list is the same and still names its host and address.
    if (unchanged && stickyListed) {
        spxLog(QStringLiteral("pins unchanged, keep sticky"));
        co_return;
    }
    // Clears all three places a route is kept, so the next request has to choose from the new
    // list.
    stickyPin_.reset();
    currentPin_.reset();
    removePersistedPin();
    spxLog(unchanged ? QStringLiteral("sticky IP not in new pins list -> reset sticky")
                     : QStringLiteral("pins updated -> reset sticky"));
}

// The URL names the host only. The pinned address does not appear in it but reaches the pool
// through the callbacks given in makePinnedClient.
QString SPX::currentBase() const {
    if (currentPin_)
        return QStringLiteral("https://") + currentPin_->host;
    if (stickyPin_)
        return QStringLiteral("https://") + stickyPin_->host;
    return QStringLiteral("https://") + settings_.frontHost;
}

QString SPX::baseUrl() const {
    return currentBase();
}

std::optional<QString> SPX::currentStickyIp() const {
    if (!stickyPin_)
        return std::nullopt;
    return stickyPin_->ip;
}

std::shared_ptr<HttpClient> SPX::makePinnedClient() {
    // The pool asks for the pin when it needs it instead of keeping a copy, so a change of route
    // reaches it without a new client. Both callbacks capture `this`, so the client must not ask
    // for a pin after this object is destroyed.
    PinSource source{[this] { return activePin(); }, [this] { return fallbackPinForKeyCheck(); }};
    auto pool = std::make_shared<PinnedIpH2ConnectionManager>(
        std::move(source), pinnedTlsSettings(settings_.extraCaBundle), options_.idleTimeout);
    return std::make_shared<PinnedH2HttpClient>(std::move(pool));
}

// Applies the same choice of pin that the pool is given, first the active one, then the default,
// so both judge a certificate alike.
bool SPX::pinMatches(const QSslCertificate& certificate, const QString& host) const {
    auto pin = activePin();
    if (!pin)
        pin = fallbackPinForKeyCheck();
    return solvane::pinMatches(certificate, host, pin);
}

// The pin of the request in progress comes before the sticky one, matching the order in
// currentBase().
std::optional<Pin> SPX::activePin() const {
    return currentPin_ ? currentPin_ : stickyPin_;
}

std::optional<Pin> SPX::fallbackPinForKeyCheck() const {
    // The default key stands in only while no pins are stored; once there are some, this gives
    // nullopt.
    if (persistedPins_.isEmpty())
        return defaultPin();
    return std::nullopt;
}

Pin SPX::defaultPin() const {
    // Has no address, since it serves to check a key and not to open a connection.
    return Pin{QString(), settings_.frontHost, settings_.defaultPinSha};
}

} // namespace solvane
