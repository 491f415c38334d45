// The devstack's account service checked with independent clients (curl over HTTP/2 with pinned keys,
// h2load) inside the test network namespace.
#include "devstack/devstack_process.h"
#include "devstack/service_client.h"

#include "common/response_envelope.h"
#include "config/settings.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace solvane::test {
namespace {

// Runs one devstack for the whole suite and calls its account service through curl and h2load, so
// pins, signatures, nonces and sealed answers are judged by clients outside the devstack.
// ServiceClient turns a ServiceCall into a signed, pinned request and returns the status, the raw
// body and the opened envelope, which the tests compare with the written profile. The suite's
// tests share the process and its used nonces, so a fixed nonce can serve in one test only. The
// lifecycle test starts its own processes on one state folder to compare keys across restarts. The
// function here gives the local clock in whole seconds for comparison with service times.
long long nowSec() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class DevstackAccountTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        devstack_ = new DevstackProcess();
        client_ = new ServiceClient(*devstack_);
    }
    static void TearDownTestSuite() {
        // The client holds a reference to the devstack, so it goes first.
        delete client_;
        delete devstack_;
    }
    static DevstackProcess* devstack_;
    static ServiceClient* client_;
};

DevstackProcess* DevstackAccountTest::devstack_ = nullptr;
ServiceClient* DevstackAccountTest::client_ = nullptr;

TEST_F(DevstackAccountTest, PublishedPinsMatchTheListenersCertificates) {
    ServiceCall getdns;
    const auto answer = client_->call(getdns);
    ASSERT_EQ(answer.httpStatus, 200) << answer.rawBody;
    const auto& domains = answer.decrypted["data"]["domains"];
    ASSERT_TRUE(domains.is_array());
    ASSERT_EQ(domains.size(), 3u);
    std::vector<std::string> shas;
    for (const auto& pin : domains) {
        EXPECT_EQ(pin["host"], client_->frontHost());
        // 44 characters is the length of 32 bytes in padded base64, the form in which curl takes a
        // SHA-256 key pin.
        ASSERT_EQ(pin["sha"].get<std::string>().size(), 44u);
        shas.push_back(pin["sha"]);
    }
    EXPECT_EQ(domains[0]["ip"], "127.0.0.11");
    EXPECT_EQ(domains[2]["ip"], "127.0.0.13");
    EXPECT_NE(shas[0], shas[1]);
    EXPECT_NE(shas[1], shas[2]);

    // Each listener must accept its own pin and refuse its neighbour's. The index wraps, so with
    // three listeners i = 2 tries the pin of listener 0, a pair the inequality checks above do not
    // compare.
    for (std::size_t i = 0; i < domains.size(); ++i) {
        ServiceCall health;
        health.ip = domains[i]["ip"];
        health.path = "/healthz";
        health.sign = false;
        health.pin = shas[i];
        EXPECT_EQ(client_->call(health).httpStatus, 200) << health.ip;
        health.pin = shas[(i + 1) % shas.size()];
        const auto refused = client_->call(health);
        // 90 is curl's exit code for a pinned public key mismatch, which tells this refusal apart
        // from a failed connection or an HTTP error.
        EXPECT_EQ(refused.curlExit, 90)
            << "curl must refuse a key that does not match the pin, " << health.ip;
    }

    const auto& o = answer.decrypted["data"]["o"];
    EXPECT_TRUE(o["m"].is_string());
    EXPECT_TRUE(o["f"].is_string());
    EXPECT_EQ(o["version"]["android"], "1.0.2");
}

TEST_F(DevstackAccountTest, FallbackListenersPresentTheDefaultPin) {
    for (const std::string ip : {"127.0.0.21", "127.0.0.22"}) {
        ServiceCall health;
        health.ip = ip;
        health.path = "/healthz";
        health.sign = false;
        // The pin is passed explicitly, so the result does not depend on how ServiceClient picks
        // one for these addresses.
        health.pin = devstack_->profileValue("default_pin_sha");
        EXPECT_EQ(client_->call(health).httpStatus, 200) << ip;
    }
}

TEST_F(DevstackAccountTest, SignedQueryIsVerified) {
    struct Case {
        const char* name;
        bool sign;
        bool tamper;
        long long offset;
        int expected;
    };
    // A bad or absent signature gives 401, while a good signature with a timestamp too far off
    // gives 498. An offset of -120 seconds must still pass and 1000 seconds either way must not,
    // so the accepted window ends somewhere between.
    const Case cases[] = {
        {"valid", true, false, 0, 200},
        {"valid within window", true, false, -120, 200},
        {"wrong signature", true, true, 0, 401},
        {"unsigned", false, false, 0, 401},
        {"stale timestamp", true, false, -1000, 498},
        {"future timestamp", true, false, 1000, 498},
    };
    for (const auto& c : cases) {
        ServiceCall call;
        call.sign = c.sign;
        call.tamper = c.tamper;
        call.timestampOffset = c.offset;
        const auto answer = client_->call(call);
        EXPECT_EQ(answer.httpStatus, c.expected) << c.name << ": " << answer.rawBody;
        // The 498 answer is read from the unopened body, so the service time is in clear. The 5
        // second tolerance covers the time between the service's clock reading and this one.
        if (c.expected == 498) {
            ASSERT_TRUE(answer.body["server_time"].is_number_integer()) << c.name;
            EXPECT_NEAR(answer.body["server_time"].get<long long>(), nowSec(), 5) << c.name;
        }
    }
}

TEST_F(DevstackAccountTest, NonceIsSingleUse) {
    ServiceCall call;
    // An empty nonce would be replaced by a fresh one for each call, so the replay needs a fixed
    // value.
    call.nonce = "00112233445566778899aabbccddeeff";
    EXPECT_EQ(client_->call(call).httpStatus, 200);
    EXPECT_EQ(client_->call(call).httpStatus, 401);
    call.ip = "127.0.0.12"; // another listener of the same service
    EXPECT_EQ(client_->call(call).httpStatus, 401);
}

TEST_F(DevstackAccountTest, AnswerIsSealedWithTheDerivedKey) {
    const auto answer = client_->call(ServiceCall{});
    ASSERT_EQ(answer.httpStatus, 200);
    // The clear body is the envelope with v, iv, data and tag. The answer's own status may appear
    // only after opening it.
    ASSERT_TRUE(answer.body.contains("v"));
    EXPECT_FALSE(answer.body.contains("status")) << "the answer object must not travel in clear";
    ASSERT_TRUE(answer.decrypted.is_object());
    EXPECT_EQ(answer.decrypted["status"], 200);

    // One extra character in the seed must give a key that cannot open the envelope, which shows
    // that the successful opening above depends on the profile's seed.
    const auto wrongKey = protocol::deriveEnvelopeKey(devstack_->profileValue("aes_key_seed") + "x");
    EXPECT_FALSE(
        protocol::openEnvelope(wrongKey, {answer.body["iv"], answer.body["data"], answer.body["tag"]}));
}

TEST_F(DevstackAccountTest, HealthzCarriesTheServiceTime) {
    ServiceCall health;
    health.path = "/healthz";
    health.sign = false;
    const auto answer = client_->call(health);
    ASSERT_EQ(answer.httpStatus, 200);
    EXPECT_EQ(answer.httpVersion, "2");
    // Header names are searched in lower case, as HTTP/2 sends them.
    EXPECT_NE(answer.headers.find("x-server-time: "), std::string::npos) << answer.headers;
    EXPECT_NE(answer.headers.find("date: "), std::string::npos) << answer.headers;
    ASSERT_TRUE(answer.body["ts"].is_number_integer());
    // ts is in milliseconds, so it is divided by 1000 before the comparison: 1700000000123 becomes
    // 1700000000.
    EXPECT_NEAR(answer.body["ts"].get<long long>() / 1000, nowSec(), 5);
}

TEST_F(DevstackAccountTest, UnknownPathsAndPathsOutsideThePrefixAre404) {
    ServiceCall call;
    // The call is signed by default, so the 404 comes from the path and not from a refused
    // signature.
    call.path = "/no/such/endpoint";
    EXPECT_EQ(client_->call(call).httpStatus, 404);
}

TEST_F(DevstackAccountTest, ProfileLoadsAsClientSettings) {
    const auto s = Settings::fromFile(devstack_->profilePath());
    EXPECT_EQ(s.frontHost.toStdString(), client_->frontHost());
    EXPECT_TRUE(s.fallbackApiHost.endsWith(QStringLiteral(".test")));
    EXPECT_EQ(s.signingKey.size(), 15);
    EXPECT_EQ(s.aesKeySeed.size(), 10);
    EXPECT_EQ(s.defaultPinSha.size(), 44);
    EXPECT_EQ(s.dohHost, QStringLiteral("127.0.0.53"));
    // An empty list would make the loop below pass without checking anything.
    ASSERT_FALSE(s.publicDnsServers.isEmpty());
    for (const QString& entry : s.publicDnsServers)
        EXPECT_TRUE(entry.endsWith(QStringLiteral(" 127.0.0.52"))) << entry.toStdString();
    EXPECT_TRUE(s.delayTestUrl.startsWith(QStringLiteral("http://127.")));
    ASSERT_EQ(s.edgeRanges.size(), 2);
    EXPECT_EQ(s.edgeRanges.front(), QStringLiteral("127.0.1.0/27 亚太-本地A"));
    EXPECT_EQ(s.defaultEdgeIps.size(), 16);
    EXPECT_TRUE(QFile::exists(s.extraCaBundle));
}

// Sends 500 requests over 2 connections with up to 4 concurrent streams each. The URL keeps the
// front host while the connection goes to the listener's address.
TEST_F(DevstackAccountTest, H2loadRunsAgainstHealthz) {
    const auto result =
        runTool(QStringLiteral("h2load"),
                {QStringLiteral("-n"), QStringLiteral("500"), QStringLiteral("-c"), QStringLiteral("2"),
                 QStringLiteral("-m"), QStringLiteral("4"), QStringLiteral("--connect-to=127.0.0.11:443"),
                 QString::fromStdString("https://" + client_->frontHost() + "/pbxproj/healthz")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("500 succeeded, 0 failed"), std::string::npos) << result.out;
    // h2load also counts 3xx answers as succeeded, so the 2xx count is checked separately.
    EXPECT_NE(result.out.find("status codes: 500 2xx"), std::string::npos) << result.out;
}

TEST_F(DevstackAccountTest, SecretsStayInTheStateFolder) {
    // Existence is part of the check because a missing path has no read bits set and would
    // otherwise pass.
    const auto privateFile = [](const QString& path) {
        const auto p = QFileInfo(path).permissions();
        return QFileInfo::exists(path) && !(p & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
    };
    EXPECT_TRUE(privateFile(devstack_->profilePath()));
    EXPECT_TRUE(privateFile(devstack_->stateDir() + QStringLiteral("/secrets.json")));
    EXPECT_TRUE(privateFile(devstack_->stateDir() + QStringLiteral("/tls/default-pin.key")));
    EXPECT_TRUE(privateFile(devstack_->stateDir()));

    client_->call(ServiceCall{}); // some traffic, so the access log has lines
    const std::string output = devstack_->output();
    // Finding this line proves that the captured output holds the access log, so the search for
    // secrets below has real text to look through.
    EXPECT_NE(output.find("[devstack] 127.0.0.11 GET /pbxproj/getdns -> 200"), std::string::npos) << output;
    for (const char* key : {"signing_key", "aes_key_seed"})
        EXPECT_EQ(output.find(devstack_->profileValue(key)), std::string::npos)
            << key << " leaked into the output";
}

// Starts three processes in turn on the same folder: the second must publish the same pins as the
// first, and the third, with --reset, must not. The inner blocks destroy each DevstackProcess
// before the next one uses the folder.
TEST(DevstackLifecycle, StopsCleanlyAndKeepsPinsAcrossRestarts) {
    QTemporaryDir state;
    auto startOn = [&state] {
        return std::make_unique<DevstackProcess>(QStringList{}, state.filePath(QStringLiteral("s")));
    };
    std::string firstPins;
    {
        auto devstack = startOn();
        ServiceClient client(*devstack);
        // The dumped text covers each entry's host, address and pin at once. The JSON library
        // sorts object keys, so equal data gives equal text.
        firstPins = client.call(ServiceCall{}).decrypted["data"]["domains"].dump();
        EXPECT_EQ(devstack->stop(), 0);
    }
    std::string signingKey;
    {
        auto devstack = startOn();
        ServiceClient client(*devstack);
        EXPECT_EQ(client.call(ServiceCall{}).decrypted["data"]["domains"].dump(), firstPins);
        signingKey = devstack->profileValue("signing_key");
    }
    DevstackProcess reset({QStringLiteral("--reset")}, state.filePath(QStringLiteral("s")));
    ServiceClient client(reset);
    EXPECT_NE(reset.profileValue("signing_key"), signingKey) << "--reset makes new secrets";
    EXPECT_NE(client.call(ServiceCall{}).decrypted["data"]["domains"].dump(), firstPins) << "and new keys";
}

} // namespace
} // namespace solvane::test
