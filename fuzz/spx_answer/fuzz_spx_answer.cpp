// One exchange of the channel as it reads the account service's answers: the first answer (its body sealed
// under the channel's key, or as written), decrypted and unwrapped; on 498 the clock reader of its body, then
// the health check's headers and body, and the one retried answer.
//
// Input: a flags byte, then up to four sections split by "\n--\n": the first answer's body, the health
// check's header lines ("name: value"), the health check's body, the retried answer's body. Flags: bit 0
// seals the first body, bit 1 the retried one; bits 2-3 pick the first status (200, 498, 403, 204), bits 6-7
// the retried one (200, 498, 500, 201); bit 4 expects a list; bit 5 makes the health check fail.
#include "channel/proxy_http_exception.h"
#include "channel/secure_proxy.h"
#include "common/response_envelope.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "transport/transport_error.h"
#include "utils/peer_json.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using solvane::HttpRequest;
using solvane::HttpResponse;
using solvane::SPX;
using Json = SPX::Json;

const QString kSeed = QStringLiteral("fuzz-envelope-seed");
// The Unix times a service clock may show (the channel ignores any other).
constexpr qint64 kLatestServerTime = 4102444800;

void fail(const char* what) {
    std::fprintf(stderr, "spx_answer: %s\n", what);
    std::abort();
}

std::vector<std::string_view> sections(std::string_view input) {
    std::vector<std::string_view> out;
    while (out.size() < 3) {
        const auto end = input.find("\n--\n");
        if (end == std::string_view::npos)
            break;
        out.push_back(input.substr(0, end));
        input.remove_prefix(end + 4);
    }
    out.push_back(input);
    out.resize(4);
    return out;
}

// The body as the HTTP/2 client hands it on: JSON, else a JSON text, absent when empty.
std::optional<Json> decoded(std::string_view bytes) {
    if (bytes.empty())
        return std::nullopt;
    auto parsed = solvane::parsePeerJson(bytes);
    if (!parsed.is_discarded())
        return parsed;
    return Json(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString());
}

std::optional<Json> body(std::string_view bytes, bool sealed) {
    if (!sealed)
        return decoded(bytes);
    const auto envelope =
        solvane::protocol::sealEnvelope(solvane::protocol::deriveEnvelopeKey(kSeed.toStdString()), bytes);
    return Json{{"v", 1}, {"iv", envelope.iv}, {"data", envelope.data}, {"tag", envelope.tag}};
}

solvane::HeaderList headerLines(std::string_view text) {
    solvane::HeaderList headers;
    for (const QByteArray& line : QByteArray(text.data(), static_cast<qsizetype>(text.size())).split('\n')) {
        const auto colon = line.indexOf(':');
        if (colon > 0)
            headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    return headers;
}

class ScriptedClient : public solvane::HttpClient {
public:
    HttpResponse first;
    HttpResponse retried;
    HttpResponse health;
    bool healthFails = false;
    int answers = 0;

    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        if (request.url.path().endsWith(QLatin1String("/healthz"))) {
            if (healthFails)
                throw solvane::SocketError(QStringLiteral("Connection refused"));
            co_return HttpResponse(health); // copies: co_return moves from a named member
        }
        ++answers;
        if (answers > 2)
            fail("an answer was retried more than once");
        co_return HttpResponse(answers == 1 ? first : retried);
    }
};

struct Outcome {
    std::optional<SPX::Env> env;
    std::optional<int> refusedStatus;
    bool wrongShape = false;
};

QCoro::Task<> exchange(SPX& spx, std::shared_ptr<ScriptedClient> client, solvane::PayloadShape shape,
                       Outcome& outcome) {
    SPX::PreparedRequest request{QStringLiteral("GET"),
                                 SPX::normPath(QStringLiteral("/ck")),
                                 SPX::prefix(QStringLiteral("/ck")),
                                 std::nullopt,
                                 std::nullopt,
                                 shape};
    try {
        outcome.env = co_await spx.sendOnceThenMaybeResyncAndRetry(
            std::move(request), QStringLiteral("https://account.solvane.test/"), std::move(client));
    } catch (const solvane::ProxyHttpException& refused) {
        outcome.refusedStatus = refused.status();
    } catch (const solvane::PayloadTypeError&) {
        outcome.wrongShape = true;
    } catch (...) {
        fail("an untyped failure");
    }
}

// What the channel must make of a 2xx answer whose body opens to `plaintext`: none when the plaintext is not
// a JSON object (the channel then reads the envelope itself).
struct Expected {
    bool wrongShape = false;
    SPX::Env env;
};

std::optional<Expected> expectedOfPlaintext(std::string_view plaintext, solvane::PayloadShape shape) {
    const auto parsed = solvane::parsePeerJson(plaintext);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    try {
        return Expected{false, SPX::unwrap(parsed, shape)};
    } catch (const solvane::PayloadTypeError&) {
        return Expected{true, {}};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    solvane::setDebugOutput(false);
    if (size == 0)
        return 0;
    const std::uint8_t flags = data[0];
    const auto parts = sections(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    static const int firstStatuses[] = {200, 498, 403, 204};
    static const int retriedStatuses[] = {200, 498, 500, 201};
    const auto shape = (flags & 0x10) != 0 ? solvane::PayloadShape::List : solvane::PayloadShape::Object;

    auto client = std::make_shared<ScriptedClient>();
    client->first = HttpResponse{firstStatuses[(flags >> 2) & 3], {}, body(parts[0], (flags & 1) != 0)};
    client->health = HttpResponse{200, headerLines(parts[1]), decoded(parts[2])};
    client->retried = HttpResponse{retriedStatuses[(flags >> 6) & 3], {}, body(parts[3], (flags & 2) != 0)};
    client->healthFails = (flags & 0x20) != 0;

    solvane::Settings settings;
    settings.signingKey = QStringLiteral("fuzz-signing-key");
    settings.aesKeySeed = kSeed;
    settings.frontHost = QStringLiteral("account.solvane.test");
    SPX spx(settings, std::make_shared<solvane::PreferenceStore>(dir.filePath(QStringLiteral("prefs.ini"))));
    Outcome outcome;
    const auto task = exchange(spx, client, shape, outcome);
    if (!task.isReady())
        fail("the exchange waits with nothing to wait for");

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (spx.skewSec() < -now - 1 || spx.skewSec() > kLatestServerTime - now + 1)
        fail("a clock skew from an implausible server time");
    if (outcome.refusedStatus && *outcome.refusedStatus >= 200 && *outcome.refusedStatus <= 299)
        fail("a 2xx answer was refused");
    if (outcome.env && outcome.env->data) {
        const bool list = shape == solvane::PayloadShape::List;
        if (list ? !outcome.env->data->is_array() : !outcome.env->data->is_object())
            fail("a payload of the other shape came through");
    }
    // A sealed 2xx first answer opens to its plaintext: the exchange ends as that plaintext unwraps.
    if ((flags & 1) != 0 && client->first.status >= 200 && client->first.status <= 299) {
        if (const auto expected = expectedOfPlaintext(parts[0], shape)) {
            const bool matches = expected->wrongShape
                                     ? outcome.wrongShape
                                     : outcome.env && outcome.env->status == expected->env.status &&
                                           outcome.env->data == expected->env.data;
            if (!matches)
                fail("a sealed answer did not open to its plaintext");
        }
    }
    return 0;
}
