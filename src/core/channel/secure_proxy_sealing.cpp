// Sealing and opening: the signed query of a request and the encrypted envelope of its answer.

#include "channel/secure_proxy.h"

#include "channel/proxy_http_exception.h"
#include "channel/secure_proxy_detail.h"
#include "common/request_signature.h"
#include "common/response_envelope.h"
#include "transport/envelope_crypto.h"
#include "utils/peer_json.h"

#include <QUrl>

#include <algorithm>
#include <vector>

namespace solvane {

using spx_detail::errorText;
using spx_detail::localUnixSeconds;
using spx_detail::spxLog;

namespace {

const QString kApiPathPrefix = QStringLiteral("/pbxproj");

// Replaces the value in place when the key exists and appends otherwise, so a caller's own
// "timestamp" or "nonce" gives way to the proxy's and does not appear twice.
void setParam(QueryParams& params, const QString& key, const QString& value) {
    for (auto& [name, existing] : params) {
        if (name == key) {
            existing = value;
            return;
        }
    }
    params.append(std::pair<QString, QString>(key, value));
}

} // namespace

// The value is read each time a request is built, so a change reaches the next send, retries
// included. None or an empty text sends no Authorization header.
void SPX::setAuth(std::optional<QString> value) {
    authValue_ = std::move(value);
}

QString SPX::normPath(const QString& path) {
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

QString SPX::prefix(const QString& path) {
    return path.startsWith(QLatin1Char('/')) ? kApiPathPrefix + path
                                             : kApiPathPrefix + QLatin1Char('/') + path;
}

// One trailing slash of the base is dropped before the path brings its own: "a/" with "b" and "a"
// with "/b" both give "a/b".
QString SPX::join(const QString& base, const QString& path) {
    QString left = base;
    if (left.endsWith(QLatin1Char('/')))
        left.chop(1);
    return left + normPath(path);
}

qint64 SPX::nowSec() const {
    // With a skew of 30, local second 1000 is signed as 1030.
    return localUnixSeconds() + skewSec_;
}

QString SPX::randHex() {
    const QByteArray random = envelope_crypto::secureRandomBytes(16);
    return QString::fromLatin1(random.toHex());
}

// Sorting by key makes the signature independent of the order of the parameters: b=2 and a=1 are
// signed as "a=1&b=2", with values as given and not URL-escaped. Keys have to be unique, because
// std::sort fixes no order among equal ones. Pointers are sorted to avoid copying the strings.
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

QueryParams SPX::buildQuery(const std::optional<QueryParams>& query, const QString& method,
                            const QString& signedPath) const {
    QueryParams q = query.value_or(QueryParams{});
    // Time and nonce are taken once and put into both lists; separate values would leave the
    // signature covering something other than what is sent. Each call draws new ones, so every
    // send has its own signature.
    const QString ts = QString::number(nowSec());
    const QString nonce = randHex();
    QueryParams signedMap = q;
    setParam(signedMap, QStringLiteral("timestamp"), ts);
    setParam(signedMap, QStringLiteral("nonce"), nonce);
    // Method and path enter the signed copy only. They bind the signature to this request and are
    // not added to the query that is sent.
    setParam(signedMap, QStringLiteral("method"), method.toUpper());
    setParam(signedMap, QStringLiteral("path"), signedPath);
    const QString signature = hmacSortedQuery(signedMap);
    setParam(q, QStringLiteral("timestamp"), ts);
    setParam(q, QStringLiteral("nonce"), nonce);
    setParam(q, QStringLiteral("signature"), signature);
    return q;
}

QByteArray SPX::deriveAesKey() {
    if (!aesKey_)
        aesKey_ = QByteArray::fromStdString(protocol::deriveEnvelopeKey(settings_.aesKeySeed.toStdString()));
    return *aesKey_;
}

SPX::Json SPX::decryptResponse(const Json& envelope) {
    if (!gcm_) {
        const QByteArray key = deriveAesKey();
        gcm_ = std::make_unique<protocol::EnvelopeCipher>(
            std::string_view(key.constData(), static_cast<size_t>(key.size())));
    }
    // Returns a reference into envelope, so no text is copied before the cipher reads it. A
    // missing member makes at() throw, and a member of another type is refused here.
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

// The URL comes without its query, which travels in HttpRequest::query. With the nonce in it no
// URL would repeat and each lookup would miss.
QUrl SPX::parsedUrl(const QString& url) {
    // A client calls a handful of endpoints over and over; parsing each URL once saves that work on every
    // request (QUrl is shared, so a hit costs a reference count).
    constexpr qsizetype kMaxParsedUrls = 256;
    if (const auto it = parsedUrls_.constFind(url); it != parsedUrls_.constEnd())
        return *it;
    // A full map is emptied as a whole: the 257th distinct URL leaves it with one entry, and no
    // record of use is needed.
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
    // Signing happens right before the send, so waiting for a slot or a health check does not age
    // the timestamp.
    http.query = buildQuery(request.query, method, request.signedPath);
    // Leaves the request without its body. sendOnce works on its own copy, so a caller that may
    // send again has to keep another.
    http.body = std::move(request.data);
    http.connectTimeout = options_.transportTimeout;
    http.sendTimeout = options_.transportTimeout;
    http.receiveTimeout = options_.transportTimeout;
    // The cast comes first so that the multiplication runs in qsizetype; a setting of 4096 gives
    // 4194304 bytes.
    http.maxResponseBytes = qsizetype(settings_.maxResponseKib) * 1024;
    return http;
}

SPX::Env SPX::openAnswer(HttpResponse response, const QString& method, const QString& url,
                         PayloadShape shape) {
    spxLog(method + QLatin1Char(' ') + url + QLatin1String(" -> ") + QString::number(response.status));
    // Checked before decryption, so an error body is passed on as received. The status in the
    // exception later decides whether the chain gives up the sticky route.
    if (response.status < 200 || response.status > 299) {
        // The replace handler matters: by default dump throws on invalid UTF-8, and that exception
        // would hide the HTTP error being reported. A text body is logged without JSON quotes.
        if (response.body)
            spxLog(QStringLiteral("error body: ") +
                   QString::fromStdString(
                       response.body->is_string()
                           ? response.body->get<std::string>()
                           : response.body->dump(-1, ' ', false, Json::error_handler_t::replace)));
        throw ProxyHttpException(response.status, std::move(response.body));
    }

    std::optional<Json> body = std::move(response.body);
    // An object counts as an envelope only with all four members; "v" is looked for, but its value
    // is not read.
    if (body && body->is_object() && body->contains("v") && body->contains("iv") && body->contains("data") &&
        body->contains("tag")) {
        try {
            // The assignment happens only after decryption succeeds, so a throw leaves the
            // received body whole for unwrap.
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
    const QString method = request.method.toUpper();
    static const QStringList allowed = {QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("PUT"),
                                        QStringLiteral("DELETE")};
    // Compared in upper case, so "get" passes. A refused method throws before anything is built or
    // sent.
    if (!allowed.contains(method))
        throw std::invalid_argument(
            QStringLiteral("Unsupported method: %1").arg(request.method).toStdString());
    const QString url = join(base, request.urlPath);
    // httpRequestFor takes only the body out of request, so its shape can still be read for the
    // answer. method and url are locals of this coroutine and stay valid across the wait.
    co_return openAnswer(co_await client->send(httpRequestFor(request, method, url)), method, url,
                         request.shape);
}

} // namespace solvane
