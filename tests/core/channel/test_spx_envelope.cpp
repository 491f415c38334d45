/*
 * Checks how SPX signs a request, opens and unwraps the answer, and corrects its clock after a
 * 498. Each test hands a prepared request to sendOnceThenMaybeResyncAndRetry together with a
 * scripted client, which supplies the canned answer and records what was sent. Expected signatures
 * and encrypted envelopes are computed here with Qt and OpenSSL from the same key and seed that
 * SPX gets in its settings, so both sides must agree on the format. The clock skew is held in SPX
 * and in the preference store, and tests that loop over cases reset it before each one.
 */
#include "channel/proxy_http_exception.h"
#include "channel/secure_proxy.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "scripted_http_client.h"
#include "support/wait.h"

#include <openssl/evp.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::test;
using Json = nlohmann::ordered_json;

namespace {

// These two values go into the settings and into the helpers below; a change to one side alone
// would make the signature or decryption checks fail.
const QString kSigningKey = QStringLiteral("k3y-for-signing");
const QString kSeed = QStringLiteral("seed-12345");

Settings testSettings() {
    Settings settings = Settings::defaults();
    settings.signingKey = kSigningKey;
    settings.aesKeySeed = kSeed;
    settings.frontHost = QStringLiteral("front.test");
    return settings;
}

// Encrypts `plain` the way the account service does, with OpenSSL directly.
Json makeEnvelope(const QByteArray& plain, bool corruptTag = false) {
    // SHA-256 turns a seed of any length into the 32 bytes AES-256 needs. The IV has 12 bytes, the
    // GCM default, so no IV length has to be set on the context.
    const QByteArray key = QCryptographicHash::hash(kSeed.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray iv = QByteArray::fromHex("00112233445566778899aabb");
    // GCM adds no padding, so the ciphertext is exactly as long as the plaintext; the 16-byte tag
    // travels separately.
    QByteArray cipher(plain.size(), '\0');
    QByteArray tag(16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &len,
                      reinterpret_cast<const unsigned char*>(plain.constData()),
                      static_cast<int>(plain.size()));
    // For GCM this step writes no further bytes, but the tag can only be read once encryption has
    // been finalised.
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(cipher.data()) + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
    EVP_CIPHER_CTX_free(ctx);
    // Flipping one bit of the tag leaves key, IV and ciphertext correct, so authentication is the
    // only thing that can fail.
    if (corruptTag)
        tag[0] = static_cast<char>(tag[0] ^ 0x01);
    // Binary parts are carried as Base64 text. The "v" member matters: an object with the other
    // three but no "v" is treated as a plain body.
    return Json{{"v", 1},
                {"iv", iv.toBase64().toStdString()},
                {"data", cipher.toBase64().toStdString()},
                {"tag", tag.toBase64().toStdString()}};
}

// Joins the pairs as given and returns the HMAC-SHA256 in lowercase hex. It does not sort, so
// callers must list the names in signing order. Values go in raw, without percent-encoding: the
// pair {"z", "1 2"} contributes "z=1 2".
QString expectedSignature(const QList<std::pair<QString, QString>>& sortedPairs) {
    QStringList parts;
    for (const auto& [k, v] : sortedPairs)
        parts << k + QLatin1Char('=') + v;
    return QString::fromLatin1(QMessageAuthenticationCode::hash(parts.join(QLatin1Char('&')).toUtf8(),
                                                                kSigningKey.toUtf8(),
                                                                QCryptographicHash::Sha256)
                                   .toHex());
}

// gtest builds a new fixture for each test, so preferences and skew start fresh. The members
// depend on each other in declaration order: dir gives prefs its file, and prefs is handed to spx.
class SpxEnvelopeTest : public testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<PreferenceStore> prefs = std::make_shared<PreferenceStore>(dir.filePath("prefs.ini"));
    SPX spx{testSettings(), prefs};

    // Fills in two forms of the path: for "ck" the normalised "/ck", which is signed, and the
    // prefixed "/pbxproj/ck", which appears in the URL.
    SPX::PreparedRequest getRequest(const QString& path, std::optional<QueryParams> query = std::nullopt,
                                    PayloadShape shape = PayloadShape::Object) {
        return {QStringLiteral("GET"), SPX::normPath(path), SPX::prefix(path),
                std::move(query),      std::nullopt,        shape};
    }

    // Runs the coroutine to its end and rethrows what it throws. Base URL and client are passed in
    // directly, so these tests need no pins. The client is shared so that its recorded requests
    // can be read afterwards.
    SPX::Env send(std::shared_ptr<ScriptedHttpClient> client, SPX::PreparedRequest request) {
        return wait(spx.sendOnceThenMaybeResyncAndRetry(std::move(request),
                                                        QStringLiteral("https://front.test/"), client));
    }
};

} // namespace

// Each function has to accept a path with or without its leading slash and give the same result;
// join must leave exactly one slash between base and path.
TEST(SpxPaths, NormPrefixJoin) {
    EXPECT_EQ(SPX::normPath("ck"), "/ck");
    EXPECT_EQ(SPX::normPath("/ck"), "/ck");
    EXPECT_EQ(SPX::prefix("ck"), "/pbxproj/ck");
    EXPECT_EQ(SPX::prefix("/ck"), "/pbxproj/ck");
    EXPECT_EQ(SPX::join("https://h/", "x"), "https://h/x");
    EXPECT_EQ(SPX::join("https://h", "/x"), "https://h/x");
}

TEST_F(SpxEnvelopeTest, GetWithoutParametersIsSignedOverFourSortedPairsAndSentUnderThePrefix) {
    spx.setAuth(QStringLiteral("Bearer secret-auth"));
    auto client = std::make_shared<ScriptedHttpClient>(
        [](const HttpRequest&) { return jsonResponse(200, Json::object()); });
    send(client, getRequest("ck"));
    ASSERT_EQ(client->requests.size(), 1);
    const HttpRequest& sent = client->requests.front();
    EXPECT_EQ(sent.url.toString(), "https://front.test/pbxproj/ck");
    EXPECT_EQ(sent.method, "GET");
    // Method and path are signed but not sent as parameters, so only three of the values show up
    // in the query.
    ASSERT_EQ(sent.query.size(), 3);
    EXPECT_EQ(sent.query[0].first, "timestamp");
    EXPECT_EQ(sent.query[1].first, "nonce");
    EXPECT_EQ(sent.query[2].first, "signature");
    const QString ts = sent.query[0].second;
    const QString nonce = sent.query[1].second;
    // 32 lowercase hex digits, that is 16 bytes.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(nonce).hasMatch());
    EXPECT_EQ(sent.query[2].second,
              expectedSignature({{"method", "GET"}, {"nonce", nonce}, {"path", "/ck"}, {"timestamp", ts}}));
    EXPECT_TRUE(
        sent.headers.contains(std::pair<QByteArray, QByteArray>("Authorization", "Bearer secret-auth")));
    EXPECT_TRUE(sent.headers.contains(std::pair<QByteArray, QByteArray>("content-type", "application/json")));
}

// Names are ordered by code unit, so "B" (0x42) comes ahead of "method" (0x6D). A caller's "nonce"
// is replaced in the query itself, while a caller's "path" is sent on and only its signed
// counterpart is replaced.
TEST_F(SpxEnvelopeTest, CallerParametersAreSignedByCodeUnitOrderAndReservedNamesOverwritten) {
    auto client = std::make_shared<ScriptedHttpClient>(
        [](const HttpRequest&) { return jsonResponse(200, Json::object()); });
    send(client,
         getRequest("/plans", QueryParams{{"z", "1 2"}, {"B", "é"}, {"path", "evil"}, {"nonce", "x"}}));
    const HttpRequest& sent = client->requests.front();
    const QString ts = queryValue(sent, "timestamp");
    const QString nonce = queryValue(sent, "nonce");
    EXPECT_NE(nonce, "x");
    EXPECT_EQ(queryValue(sent, "path"), "evil"); // sent as given, but the signed map carries the real path
    // The signature covers the unencoded values, so "é" and "1 2" appear here exactly as the
    // caller gave them.
    EXPECT_EQ(queryValue(sent, "signature"), expectedSignature({{"B", "é"},
                                                                {"method", "GET"},
                                                                {"nonce", nonce},
                                                                {"path", "/plans"},
                                                                {"timestamp", ts},
                                                                {"z", "1 2"}}));
}

TEST_F(SpxEnvelopeTest, PostBodyIsNotSignedAndEverySendGetsAFreshNonce) {
    auto client = std::make_shared<ScriptedHttpClient>(
        [](const HttpRequest&) { return jsonResponse(200, Json::object()); });
    // The method is given in lower case on purpose: it has to reach both the wire and the
    // signature as "POST".
    SPX::PreparedRequest post{"post",       "/login",         "/pbxproj/login",
                              std::nullopt, Json{{"u", "a"}}, PayloadShape::Object};
    send(client, post);
    send(client, post);
    ASSERT_EQ(client->requests.size(), 2);
    const auto& first = client->requests[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.body, (Json{{"u", "a"}}));
    ASSERT_EQ(first.query.size(), 3);
    // Only four pairs are signed, none of them derived from the body.
    EXPECT_EQ(queryValue(first, "signature"),
              expectedSignature({{"method", "POST"},
                                 {"nonce", queryValue(first, "nonce")},
                                 {"path", "/login"},
                                 {"timestamp", queryValue(first, "timestamp")}}));
    // Both sends can fall in the same second and share a timestamp, so the nonce is what
    // guarantees two different signatures.
    EXPECT_NE(queryValue(first, "nonce"), queryValue(client->requests[1], "nonce"));
    EXPECT_NE(queryValue(first, "signature"), queryValue(client->requests[1], "signature"));
}

// The message repeats the method as the caller wrote it, not upper-cased, and the check comes
// before anything is handed to the client.
TEST_F(SpxEnvelopeTest, UnsupportedMethodIsAnArgumentError) {
    auto client = std::make_shared<ScriptedHttpClient>(
        [](const HttpRequest&) { return jsonResponse(200, Json::object()); });
    SPX::PreparedRequest patch{"patch", "/x", "/pbxproj/x", std::nullopt, std::nullopt, PayloadShape::Object};
    try {
        send(client, patch);
        FAIL() << "expected an argument error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Unsupported method: patch");
    }
    EXPECT_TRUE(client->requests.isEmpty());
}

TEST_F(SpxEnvelopeTest, StoredSkewMovesTheTimestamp) {
    prefs->setInt("spx_time_skew_sec", -30);
    // The fixture has already constructed spx when the preference is written, so the stored value
    // is loaded explicitly.
    spx.loadSkew();
    auto client = std::make_shared<ScriptedHttpClient>(
        [](const HttpRequest&) { return jsonResponse(200, Json::object()); });
    // The send happens between the two clock readings, so its timestamp must lie between before -
    // 30 and after - 30, with no extra tolerance needed.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    send(client, getRequest("/ck"));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    const qint64 ts = queryValue(client->requests.front(), "timestamp").toLongLong();
    EXPECT_GE(ts, before - 30);
    EXPECT_LE(ts, after - 30);
}

// One answer delivered with HTTP status 200. expectedStatus is the status in the returned Env,
// which can come from the body, so it may differ from 200; like expectedData, it is not looked at
// when a type error is expected.
struct AnswerCase {
    const char* name;
    std::optional<Json> body;
    PayloadShape shape;
    std::optional<Json> expectedData; // ignored when expectTypeError
    int expectedStatus;
    bool expectTypeError;
};

TEST_F(SpxEnvelopeTest, AnswersAreDecryptedUnwrappedAndShapeChecked) {
    // The plaintext has a status and data of its own, so the first case has to go through both
    // steps: decryption, then unwrapping down to {"user":"u1"}.
    const Json inner = {{"status", 200}, {"data", {{"user", "u1"}}}};
    Json noV = makeEnvelope(QByteArray::fromStdString(inner.dump()));
    noV.erase("v");
    // An integer "status" marks a body to unwrap: {"status":3,"data":null,"error":{"m":1}} yields
    // status 3 and {"m":1}, because null data gives way to the error. A status of 1.0 is not an
    // integer, so that body is returned whole with 200. After unwrapping, a list where an object
    // is expected, or the reverse, throws, whereas text, a number or an empty body simply gives no
    // data.
    const std::vector<AnswerCase> cases = {
        {"encrypted", makeEnvelope(QByteArray::fromStdString(inner.dump())), PayloadShape::Object,
         Json{{"user", "u1"}}, 200, false},
        {"envelope without v is plain", noV, PayloadShape::Object, noV, 200, false},
        {"error object at 200", Json{{"status", 401}, {"error", {{"msg", "bad"}}}}, PayloadShape::Object,
         Json{{"msg", "bad"}}, 401, false},
        {"null data takes error", Json{{"status", 3}, {"data", nullptr}, {"error", {{"m", 1}}}},
         PayloadShape::Object, Json{{"m", 1}}, 3, false},
        {"status 1.0 returns whole body", Json::parse(R"({"status":1.0,"data":{"a":1}})"),
         PayloadShape::Object, Json::parse(R"({"status":1.0,"data":{"a":1}})"), 200, false},
        {"list when object expected", Json::array({1, 2}), PayloadShape::Object, std::nullopt, 0, true},
        {"object when list expected", Json{{"status", 200}, {"data", {{"a", 1}}}}, PayloadShape::List,
         std::nullopt, 0, true},
        {"list expected", Json{{"status", 200}, {"data", {1, 2}}}, PayloadShape::List, Json::array({1, 2}),
         200, false},
        {"text gives absent", Json("hello"), PayloadShape::Object, std::nullopt, 200, false},
        {"number data gives absent", Json{{"status", 200}, {"data", 5}}, PayloadShape::Object, std::nullopt,
         200, false},
        {"empty body gives absent", std::nullopt, PayloadShape::Object, std::nullopt, 200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_shared<ScriptedHttpClient>([&c](const HttpRequest&) {
            return HttpResponse{200, {}, c.body};
        });
        if (c.expectTypeError) {
            EXPECT_THROW(send(client, getRequest("/x", std::nullopt, c.shape)), PayloadTypeError);
            continue;
        }
        const SPX::Env env = send(client, getRequest("/x", std::nullopt, c.shape));
        EXPECT_EQ(env.status, c.expectedStatus);
        // An expected nullopt demands that no data is present at all; a JSON null would not
        // compare equal to it.
        EXPECT_EQ(env.data, c.expectedData);
    }
}

TEST_F(SpxEnvelopeTest, UndecryptableEnvelopeFallsBackToTheRawBody) {
    LogCapture capture;
    // The plaintext is a valid object, so the broken tag is the only reason for the failure.
    const Json bad = makeEnvelope(R"({"a":1})", /*corruptTag=*/true);
    auto client =
        std::make_shared<ScriptedHttpClient>([&bad](const HttpRequest&) { return jsonResponse(200, bad); });
    const SPX::Env env = send(client, getRequest("/x"));
    // The envelope comes back unchanged as the data, so a caller sees its iv, data and tag members
    // instead of an exception.
    EXPECT_EQ(env.data, bad);
    const QStringList lines = capture.linesOf("SPX");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith("response decrypt failed: ") && line.endsWith("; fallback raw");
    })) << lines.join('\n').toStdString();
    // The failure line must not carry key material into the log.
    EXPECT_FALSE(capture.contains(kSeed));
    EXPECT_FALSE(capture.contains(kSigningKey));
}

TEST_F(SpxEnvelopeTest, EachPlaintextFaultIsNamedAndTheCipherServesTheNextAnswer) {
    // One SPX opens every answer with the same cipher instance: a failed answer must not spoil the next.
    struct Case {
        const char* name;
        QByteArray plain;
        std::optional<QString> failure; // none: decrypted
    };
    // The UTF-8 cases are otherwise well-formed objects, so the encoding alone is at fault: 0xC3
    // needs a continuation byte but 0x28 is none, 0xC0 0xAF spells "/" in two bytes where one is
    // required, and 0xED 0xA0 0x80 encodes the surrogate U+D800. "[1]" is valid JSON and fails
    // only for not being an object. The last case has to stay behind the failing ones, since it
    // proves the cipher still works after them.
    const Case cases[] = {
        {"object with non-ASCII text", QByteArray(R"({"名":"值","n":[1,2]})"), std::nullopt},
        {"broken UTF-8 in a string", QByteArray("{\"a\":\"\xC3\x28\"}"),
         QStringLiteral("plaintext is not UTF-8")},
        {"overlong UTF-8", QByteArray("{\"a\":\"\xC0\xAF\"}"), QStringLiteral("plaintext is not UTF-8")},
        {"UTF-8 encoded surrogate", QByteArray("{\"a\":\"\xED\xA0\x80\"}"),
         QStringLiteral("plaintext is not UTF-8")},
        {"truncated JSON", QByteArray(R"({"a":)"), QStringLiteral("plaintext is not JSON")},
        {"trailing text", QByteArray(R"({"a":1} x)"), QStringLiteral("plaintext is not JSON")},
        {"list", QByteArray("[1]"), QStringLiteral("plaintext is not a JSON object")},
        {"corrupt tag", QByteArray(R"({"a":1})"), QStringLiteral("envelope does not open")},
        {"again after failures", QByteArray(R"({"b":2})"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        // The case is recognised by its name, so renaming it in the table would leave its tag
        // intact.
        const bool corrupt = std::string_view(c.name) == "corrupt tag";
        const Json envelope = makeEnvelope(c.plain, corrupt);
        auto client = std::make_shared<ScriptedHttpClient>(
            [&envelope](const HttpRequest&) { return jsonResponse(200, envelope); });
        const SPX::Env env = send(client, getRequest("/x"));
        const QStringList lines = capture.linesOf("SPX");
        if (!c.failure) {
            EXPECT_TRUE(lines.contains("response decrypted")) << lines.join('\n').toStdString();
            // These plaintexts have no "status" member, so unwrapping returns them whole.
            EXPECT_EQ(env.data, Json::parse(c.plain.toStdString()));
            continue;
        }
        EXPECT_EQ(env.data, envelope) << "an envelope that does not open is passed on raw";
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&c](const QString& line) {
            return line.startsWith("response decrypt failed: " + *c.failure) &&
                   line.endsWith("; fallback raw");
        })) << lines.join('\n').toStdString();
    }
}

// An HTTP error status throws, unlike a "status" of 401 inside a 200 answer, which is returned in
// the Env. The exception keeps the parsed body, and its text appends that body as compact JSON.
TEST_F(SpxEnvelopeTest, StatusOutsideTwoHundredsIsAProxyHttpExceptionWithTheBody) {
    auto client = std::make_shared<ScriptedHttpClient>([](const HttpRequest&) {
        return jsonResponse(404, Json{{"err", "nope"}});
    });
    try {
        send(client, getRequest("/x"));
        FAIL();
    } catch (const ProxyHttpException& error) {
        EXPECT_EQ(error.status(), 404);
        EXPECT_EQ(error.body(), (Json{{"err", "nope"}}));
        EXPECT_EQ(error.text(), R"(ProxyHttpException(404): {"err":"nope"})");
    }
}

TEST_F(SpxEnvelopeTest, ServerTimeIn498BodySetsTheSkewAndRetriesOnceWithAFreshSignature) {
    // The server clock runs 1000 seconds ahead, so the skew, server time minus local time, must
    // come out near 1000. The tolerance of 2 allows for seconds that pass during the test.
    const qint64 serverTime = QDateTime::currentSecsSinceEpoch() + 1000;
    int calls = 0;
    auto client = std::make_shared<ScriptedHttpClient>([&](const HttpRequest&) {
        return ++calls == 1 ? jsonResponse(498, Json{{"server_time", serverTime}})
                            : jsonResponse(200, Json{{"ok", true}});
    });
    const SPX::Env env = send(client, getRequest("/x"));
    EXPECT_EQ(env.data, (Json{{"ok", true}}));
    ASSERT_EQ(client->requests.size(), 2);
    EXPECT_NEAR(static_cast<double>(spx.skewSec()), 1000.0, 2.0);
    // The new skew is also written to the preferences, from where loadSkew can read it back.
    EXPECT_EQ(prefs->getInt("spx_time_skew_sec"), spx.skewSec());
    EXPECT_NEAR(queryValue(client->requests[1], "timestamp").toDouble(), static_cast<double>(serverTime),
                2.0);
    EXPECT_NE(queryValue(client->requests[0], "nonce"), queryValue(client->requests[1], "nonce"));
}

// The server time here is usable, so the clock is corrected and the retry does go out. When that
// is answered with 498 as well, the exception is thrown after exactly two requests instead of
// another round.
TEST_F(SpxEnvelopeTest, ASecond498ReachesTheCaller) {
    auto client = std::make_shared<ScriptedHttpClient>([](const HttpRequest&) {
        return jsonResponse(498, Json{{"server_time", QDateTime::currentSecsSinceEpoch()}});
    });
    try {
        send(client, getRequest("/x"));
        FAIL();
    } catch (const ProxyHttpException& error) {
        EXPECT_EQ(error.status(), 498);
    }
    EXPECT_EQ(client->requests.size(), 2);
}

TEST_F(SpxEnvelopeTest, AnImplausibleServerTimeIn498IsIgnoredWithALogLine) {
    // The values are the ends of the 64-bit ranges, the start of 2100 and a time before 1970. The
    // smallest integer is written as a subtraction because its absolute value does not fit in a
    // signed literal.
    const std::vector<Json> times = {Json(9223372036854775807ll), Json(18446744073709551615ull),
                                     Json(-9223372036854775807ll - 1), Json(4102444800ll), Json(-1)};
    for (const Json& serverTime : times) {
        SCOPED_TRACE(serverTime.dump());
        // Puts a known zero in SPX and the preferences, so the checks below show that neither was
        // changed by the rejected time.
        spx.saveSkew(0);
        LogCapture capture;
        auto client = std::make_shared<ScriptedHttpClient>([&](const HttpRequest& request) {
            // The health check answers too, but with no time in headers or body, so the second
            // source cannot rescue the resync and the 498 is thrown.
            if (request.url.path() == "/pbxproj/healthz")
                return HttpResponse{200, {}, Json{{"ok", 1}}};
            return jsonResponse(498, Json{{"server_time", serverTime}});
        });
        EXPECT_THROW(send(client, getRequest("/x")), ProxyHttpException);
        EXPECT_EQ(spx.skewSec(), 0);
        EXPECT_EQ(prefs->getInt("spx_time_skew_sec"), 0);
        EXPECT_TRUE(capture.linesOf("SPX").contains("ignoring implausible server time from body.server_time"))
            << capture.lines().join('\n').toStdString();
    }
}

// headers and body are what the health endpoint answers, not the failing request.
// expectedServerTime is in seconds, while "ts" in a body is in milliseconds.
struct SyncCase {
    const char* name;
    HeaderList headers;
    std::optional<Json> body;
    std::optional<qint64> expectedServerTime; // none = the sync fails and the 498 reaches the caller
};

TEST_F(SpxEnvelopeTest, TextServerTimeFallsBackToHealthzWithHeaderPrecedence) {
    // Sources are tried in the order x-server-time, date, body ts. An unusable x-server-time falls
    // through to the date, but a malformed date ends the search even when ts is good. Milliseconds
    // are cut to whole seconds: 1700000000999 becomes 1700000000. A time in 1994 is accepted, one
    // in 2100 is not. 1e300, -1e19 and 18446744073709551615 lie outside the signed 64-bit range
    // and must be rejected, not converted.
    const std::vector<SyncCase> cases = {
        {"x-server-time wins over date",
         {{"x-server-time", "2000000000"}, {"date", "Sun, 06 Nov 1994 08:49:37 GMT"}},
         Json{{"ts", 1000}},
         2000000000},
        {"unparsable x-server-time uses date",
         {{"x-server-time", "soon"}, {"date", "Sun, 06 Nov 1994 08:49:37 GMT"}},
         std::nullopt,
         784111777},
        {"rfc850 date", {{"date", "Sunday, 06-Nov-94 08:49:37 GMT"}}, std::nullopt, 784111777},
        {"asctime date", {{"date", "Sun Nov  6 08:49:37 1994"}}, std::nullopt, 784111777},
        {"malformed date fails even with ts",
         {{"date", "yesterday"}},
         Json{{"ts", 1700000000000}},
         std::nullopt},
        {"body ts in milliseconds", {}, Json{{"ts", 1700000000999}}, 1700000000},
        {"near-maximum x-server-time is ignored for the date",
         {{"x-server-time", "9223372036854775807"}, {"date", "Sun, 06 Nov 1994 08:49:37 GMT"}},
         std::nullopt,
         784111777},
        {"near-minimum x-server-time",
         {{"x-server-time", "-9223372036854775808"}},
         std::nullopt,
         std::nullopt},
        {"x-server-time in 2100", {{"x-server-time", "4102444800"}}, std::nullopt, std::nullopt},
        {"huge ts", {}, Json{{"ts", 1e300}}, std::nullopt},
        {"huge negative ts", {}, Json{{"ts", -1e19}}, std::nullopt},
        {"ts beyond the integers", {}, Json{{"ts", 18446744073709551615ull}}, std::nullopt},
        {"nothing", {}, Json{{"ok", 1}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        auto client = std::make_shared<ScriptedHttpClient>([&](const HttpRequest& request) {
            // The time request goes out unsigned: it carries neither query parameters nor headers.
            if (request.url.path() == "/pbxproj/healthz") {
                EXPECT_TRUE(request.headers.isEmpty());
                EXPECT_TRUE(request.query.isEmpty());
                return HttpResponse{200, c.headers, c.body};
            }
            // server_time is text here, not a number, which is what sends SPX on to the health
            // endpoint. Health requests return above, so calls counts only the first send and its
            // retry.
            return ++calls == 1 ? jsonResponse(498, Json{{"server_time", "1700000000"}})
                                : jsonResponse(200, Json{{"ok", true}});
        });
        // All cases share one SPX, and a successful one leaves its skew behind.
        spx.saveSkew(0);
        if (!c.expectedServerTime) {
            EXPECT_THROW(send(client, getRequest("/x")), ProxyHttpException);
            EXPECT_EQ(spx.skewSec(), 0);
            continue;
        }
        const SPX::Env env = send(client, getRequest("/x"));
        EXPECT_EQ(env.data, (Json{{"ok", true}}));
        // The skew is the difference to the local clock, so the 1994 dates give a large negative
        // value.
        EXPECT_NEAR(static_cast<double>(spx.skewSec()),
                    static_cast<double>(*c.expectedServerTime - QDateTime::currentSecsSinceEpoch()), 2.0);
        EXPECT_EQ(calls, 2);
    }
}
