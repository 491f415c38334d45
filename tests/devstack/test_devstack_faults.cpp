// Fault switches of the account listeners (command line and admin endpoint) and the DoH endpoint, as the
// client's fallback chain meets them.
#include "devstack/devstack_process.h"
#include "devstack/service_client.h"

#include <gtest/gtest.h>

#include <chrono>

namespace solvane::test {
namespace {

using json = nlohmann::json;

// Switches faults on single listeners of one shared devstack and checks what curl and openssl then
// see. A test sets a fault through the admin endpoint, calls the listener with ServiceClient or a
// plain tool, and compares the status, exit code or body. Faults live in the shared process, so
// TearDown puts the starting state back after each test. Pins are fetched before any test runs,
// because later faults can change what a listener presents or answers. The command-line tests at
// the end start the binary separately. The function here gives the local clock in whole seconds
// for the skew checks.
long long nowSec() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class DevstackFaultsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The http1 fault comes from the command line, so the first test that meets it also covers
        // the flag and not just the admin endpoint.
        devstack_ = new DevstackProcess({QStringLiteral("--fault"), QStringLiteral("127.0.0.13:http1=1")});
        client_ = new ServiceClient(*devstack_);
        // The pins are cached by this call. Fetched later, under a status or rogue certificate
        // fault, they might be unavailable or not match.
        client_->pinFor("127.0.0.11"); // learn the pins while every listener is healthy
    }
    static void TearDownTestSuite() {
        delete client_;
        delete devstack_;
    }
    void TearDown() override {
        const auto reset = admin("/reset");
        ASSERT_EQ(reset.out, "200") << reset.err;
        admin("/faults/127.0.0.13?http1=1");
    }

    // POSTs to the admin endpoint; `out` holds the HTTP status, `err` the body.
    static ToolResult admin(const std::string& pathAndQuery) {
        // curl writes the body to stderr and only the status code to stdout, so callers can
        // compare out with a plain "200". Without a fail option curl exits with 0 on a 400 or 404
        // too, so callers must look at out and not at exitCode.
        auto result = runTool(
            QStringLiteral("curl"),
            {QStringLiteral("-sS"), QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-o"),
             QStringLiteral("/dev/stderr"), QStringLiteral("-w"), QStringLiteral("%{http_code}"),
             QString::fromStdString(devstack_->profileValue("devstack/admin_url") + pathAndQuery)});
        return result;
    }
    // The pin stays empty, so ServiceClient chooses the published or default one and curl enforces
    // it. A certificate change therefore shows up as a curl exit code, not as an HTTP status.
    static ServiceAnswer healthz(const std::string& ip) {
        ServiceCall call;
        call.ip = ip;
        call.path = "/healthz";
        call.sign = false;
        return client_->call(call);
    }
    // Returns the body, a newline and the status code together in out, so callers split at the
    // last newline. The extra CA bundle is what lets curl verify the endpoint's certificate.
    static ToolResult doh(const std::string& query) {
        return runTool(
            QStringLiteral("curl"),
            {QStringLiteral("-sS"), QStringLiteral("--cacert"),
             QString::fromStdString(devstack_->profileValue("extra_ca_bundle")), QStringLiteral("-H"),
             QStringLiteral("accept: application/dns-json"), QStringLiteral("-w"),
             QStringLiteral("\n%{http_code}"),
             QString::fromStdString("https://" + devstack_->profileValue("doh_host") + "/resolve?" + query)});
    }

    static DevstackProcess* devstack_;
    static ServiceClient* client_;
};

DevstackProcess* DevstackFaultsTest::devstack_ = nullptr;
ServiceClient* DevstackFaultsTest::client_ = nullptr;

TEST_F(DevstackFaultsTest, Http1OnlyListenerRefusesH2) {
    const auto answer = healthz("127.0.0.13");
    EXPECT_EQ(answer.httpStatus, 200);
    EXPECT_EQ(answer.httpVersion, "1.1") << "curl offered h2 and http/1.1; the listener must pick http/1.1";

    // openssl offers h2 alone here, so there is no common protocol to fall back on. The empty
    // stdin makes s_client see end of input and finish instead of waiting for typing.
    const auto alpn =
        runTool(QStringLiteral("openssl"),
                {QStringLiteral("s_client"), QStringLiteral("-connect"), QStringLiteral("127.0.0.13:443"),
                 QStringLiteral("-servername"), QString::fromStdString(client_->frontHost()),
                 QStringLiteral("-alpn"), QStringLiteral("h2")},
                "");
    EXPECT_NE(alpn.out.find("No ALPN negotiated"), std::string::npos) << alpn.out;

    // The switch must take effect on the running listener: the next connection negotiates HTTP/2
    // without a restart.
    EXPECT_EQ(admin("/faults/127.0.0.13?http1=0").out, "200");
    EXPECT_EQ(healthz("127.0.0.13").httpVersion, "2");
}

TEST_F(DevstackFaultsTest, H2OnlyListenerNegotiatesH2) {
    const auto alpn =
        runTool(QStringLiteral("openssl"),
                {QStringLiteral("s_client"), QStringLiteral("-connect"), QStringLiteral("127.0.0.11:443"),
                 QStringLiteral("-servername"), QString::fromStdString(client_->frontHost()),
                 QStringLiteral("-alpn"), QStringLiteral("h2")},
                "");
    // The counterpart of the HTTP/1.1 case: the same h2 offer to a listener without the fault must
    // be accepted.
    EXPECT_NE(alpn.out.find("ALPN protocol: h2"), std::string::npos) << alpn.out;
}

TEST_F(DevstackFaultsTest, DownListenerRefusesConnectionsUntilUp) {
    // Shows that the listener works beforehand, so the later refusal can only come from the fault.
    ASSERT_EQ(healthz("127.0.0.12").httpStatus, 200);
    ASSERT_EQ(admin("/faults/127.0.0.12?down=1").out, "200");
    // 7 is curl's exit code for a failed connection, so the port itself must be closed; a listener
    // that accepts and then hangs up would give another code.
    EXPECT_EQ(healthz("127.0.0.12").curlExit, 7) << "connection refused";
    EXPECT_EQ(healthz("127.0.0.11").httpStatus, 200) << "other listeners stay up";
    ASSERT_EQ(admin("/faults/127.0.0.12?down=0").out, "200");
    EXPECT_EQ(healthz("127.0.0.12").httpStatus, 200);
}

TEST_F(DevstackFaultsTest, StatusFaultAnswersEveryRequest) {
    // Each round replaces the status set before it. Both an unsigned and a signed request must get
    // it, so under this fault a 404 says nothing about whether the path exists.
    for (const int status : {503, 502, 404}) {
        ASSERT_EQ(admin("/faults/127.0.0.11?status=" + std::to_string(status)).out, "200");
        EXPECT_EQ(healthz("127.0.0.11").httpStatus, status);
        EXPECT_EQ(client_->call(ServiceCall{}).httpStatus, status);
    }
}

TEST_F(DevstackFaultsTest, DelayedListenerStillAnswers) {
    // The delay must slow the answer without turning it into an error, for unsigned and signed
    // requests alike.
    ASSERT_EQ(admin("/faults/127.0.0.11?delay_ms=200").out, "200");
    EXPECT_EQ(healthz("127.0.0.11").httpStatus, 200);
    EXPECT_EQ(client_->call(ServiceCall{}).httpStatus, 200);
}

TEST_F(DevstackFaultsTest, SkewedClockAnswers498WithItsTime) {
    // With the service clock 900 seconds ahead, a timestamp from the local clock looks 900 seconds
    // old and falls outside the accepted window.
    ASSERT_EQ(admin("/faults/127.0.0.11?skew_sec=900").out, "200");
    const auto stale = client_->call(ServiceCall{});
    ASSERT_EQ(stale.httpStatus, 498);
    ASSERT_TRUE(stale.body["server_time"].is_number_integer());
    const long long serverTime = stale.body["server_time"];
    EXPECT_NEAR(serverTime - nowSec(), 900, 5);

    ServiceCall corrected;
    // The difference, about 900, moves the request onto the service clock. This is the correction
    // a client can make from server_time alone.
    corrected.timestampOffset = serverTime - nowSec();
    EXPECT_EQ(client_->call(corrected).httpStatus, 200) << "a timestamp on the service clock passes";

    const auto health = healthz("127.0.0.11");
    EXPECT_NEAR(health.body["ts"].get<long long>() / 1000 - nowSec(), 900, 5);
    // Only the first 8 digits are compared, so times a moment apart still match: 1700000912 and
    // 1700000915 both give 17000009.
    EXPECT_NE(health.headers.find("x-server-time: " + std::to_string(serverTime).substr(0, 8)),
              std::string::npos);

    // This request does not repeat skew_sec, yet the next call must still get 498, so settings add
    // to those already made on the listener.
    ASSERT_EQ(admin("/faults/127.0.0.11?no_server_time=1").out, "200");
    const auto bare = client_->call(ServiceCall{});
    EXPECT_EQ(bare.httpStatus, 498);
    EXPECT_FALSE(bare.body.contains("server_time")) << bare.rawBody;
}

TEST_F(DevstackFaultsTest, PlainSwitchesAnswerUnsealed) {
    // With plain set, the body is the answer object itself, so status and data are read from body
    // and not from decrypted.
    ASSERT_EQ(admin("/faults/127.0.0.11?plain=1").out, "200");
    const auto answer = client_->call(ServiceCall{});
    ASSERT_EQ(answer.httpStatus, 200);
    EXPECT_FALSE(answer.body.contains("iv"));
    EXPECT_EQ(answer.body["status"], 200);
    EXPECT_TRUE(answer.body["data"]["domains"].is_array());

    // %2F is the encoded slash, so the value is "/ck". One request turns the listener-wide switch
    // off and limits plain answers to that path.
    ASSERT_EQ(admin("/faults/127.0.0.11?plain=0&plain_path=%2Fck").out, "200");
    ServiceCall ck;
    ck.path = "/ck";
    EXPECT_EQ(client_->call(ck).body["data"]["is_login"], false) << "only /ck answers plain";
    EXPECT_TRUE(client_->call(ServiceCall{}).body.contains("iv")) << "/getdns stays sealed";
    // A path without its leading slash is refused instead of being stored as one that matches
    // nothing.
    EXPECT_EQ(admin("/faults/127.0.0.11?plain_path=ck").out, "400");
}

TEST_F(DevstackFaultsTest, RogueCertificateIsCaTrustedButMatchesNoPin) {
    ASSERT_EQ(admin("/faults/127.0.0.11?rogue_cert=1").out, "200");
    // The pin cached during suite setup belongs to the regular certificate, so the replaced one
    // must fail with curl's pin mismatch code.
    EXPECT_EQ(healthz("127.0.0.11").curlExit, 90) << "the published pin must not match";

    // This call checks only the CA chain and the host name, with no pin. Its success proves that
    // the refusals around it come from pinning and not from a broken certificate.
    const auto trusted = runTool(
        QStringLiteral("curl"),
        {QStringLiteral("-sS"), QStringLiteral("--http2"), QStringLiteral("--cacert"),
         QString::fromStdString(devstack_->profileValue("extra_ca_bundle")), QStringLiteral("--connect-to"),
         QString::fromStdString(client_->frontHost() + ":443:127.0.0.11:443"), QStringLiteral("-o"),
         QStringLiteral("/dev/null"), QStringLiteral("-w"), QStringLiteral("%{http_code}"),
         QString::fromStdString("https://" + client_->frontHost() + "/pbxproj/healthz")});
    EXPECT_EQ(trusted.out, "200") << "the extra CA bundle trusts the rogue certificate: " << trusted.err;

    ServiceCall defaultPin;
    defaultPin.ip = "127.0.0.11";
    defaultPin.path = "/healthz";
    defaultPin.sign = false;
    // The default pin must fail as well, so a client cannot get past the rogue certificate by
    // falling back to that pin.
    defaultPin.pin = devstack_->profileValue("default_pin_sha");
    EXPECT_EQ(client_->call(defaultPin).curlExit, 90);
}

// An unknown setting, a value that is not a number and an unknown mode give 400, while a
// well-formed change for an address without a listener gives 404.
TEST_F(DevstackFaultsTest, AdminRejectsBadSettings) {
    EXPECT_EQ(admin("/faults/127.0.0.11?colour=red").out, "400");
    EXPECT_EQ(admin("/faults/127.0.0.11?delay_ms=soon").out, "400");
    EXPECT_EQ(admin("/faults/127.0.0.99?down=1").out, "404");
    EXPECT_EQ(admin("/doh?mode=sideways").out, "400");
    EXPECT_EQ(admin("/dns?mode=sideways").out, "400");
    EXPECT_EQ(healthz("127.0.0.11").httpStatus, 200) << "a rejected change leaves the listener alone";
}

TEST_F(DevstackFaultsTest, DohAnswersTheFallbackHost) {
    const std::string host = devstack_->profileValue("fallback_api_host");
    struct Case {
        const char* mode;
        int status;
        std::vector<int> types;
    };
    // The types are DNS record numbers in the expected order: 1 is an A record and 5 a CNAME. The
    // cname mode must put the alias before the two addresses.
    const Case cases[] = {
        {"normal", 200, {1, 1}},
        {"cname", 200, {5, 1, 1}},
        {"empty", 200, {}},
        {"503", 503, {}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(admin(std::string("/doh?mode=") + c.mode).out, "200");
        const auto result = doh("name=" + host + "&type=A");
        // curl exits with 0 for the 503 mode too, so this checks only that the exchange itself
        // worked.
        ASSERT_EQ(result.exitCode, 0) << c.mode << ": " << result.err;
        // The last newline is the one added before the status code, so a body with newlines of its
        // own still splits correctly.
        const auto split = result.out.rfind('\n');
        EXPECT_EQ(std::stoi(result.out.substr(split + 1)), c.status) << c.mode;
        if (c.status != 200)
            continue;
        const auto body = json::parse(result.out.substr(0, split));
        EXPECT_EQ(body["Status"], 0) << c.mode;
        // An empty result still has Status 0, meaning no error, and leaves out the Answer member
        // instead of sending an empty array.
        if (c.types.empty()) {
            EXPECT_FALSE(body.contains("Answer")) << c.mode;
            continue;
        }
        std::vector<int> types;
        std::vector<std::string> addresses;
        for (const auto& r : body["Answer"]) {
            types.push_back(r["type"]);
            ASSERT_TRUE(r["name"].is_string());
            // Only A records carry addresses, so the CNAME's data is kept out and the same two
            // addresses are expected in both modes.
            if (r["type"] == 1)
                addresses.push_back(r["data"]);
        }
        EXPECT_EQ(types, c.types) << c.mode;
        EXPECT_EQ(addresses, (std::vector<std::string>{"127.0.0.21", "127.0.0.22"})) << c.mode;
    }

    // The loop leaves the endpoint in its 503 mode, so normal answers are restored before the next
    // query.
    ASSERT_EQ(admin("/doh?mode=normal").out, "200");
    const auto other = doh("name=elsewhere.test&type=A");
    // 3 is the DNS code for a name that does not exist, unlike the empty mode, where the name
    // exists without records.
    EXPECT_EQ(json::parse(other.out.substr(0, other.out.rfind('\n')))["Status"], 3);
}

TEST(DevstackCommandLine, RejectsBadFlags) {
    struct Case {
        const char* name;
        QStringList args;
    };
    // Each case has one mistake: no --state, an unknown flag, or a fault without the address and
    // colon before its setting.
    const Case cases[] = {
        {"no state", {QStringLiteral("--profile"), QStringLiteral("/tmp/x.ini")}},
        {"unknown flag",
         {QStringLiteral("--state"), QStringLiteral("/tmp/s"), QStringLiteral("--profile"),
          QStringLiteral("/tmp/x.ini"), QStringLiteral("--colour")}},
        {"fault without target",
         {QStringLiteral("--state"), QStringLiteral("/tmp/s"), QStringLiteral("--profile"),
          QStringLiteral("/tmp/x.ini"), QStringLiteral("--fault"), QStringLiteral("down=1")}},
    };
    for (const auto& c : cases) {
        // Runs the binary directly, because DevstackProcess waits for a ready line that a refused
        // start does not reach.
        const auto result = runTool(QStringLiteral(SOLVANE_DEVSTACK_BINARY), c.args);
        EXPECT_EQ(result.exitCode, 2) << c.name;
        EXPECT_NE(result.err.find("usage"), std::string::npos) << c.name << ": " << result.err;
    }
}

TEST(DevstackCommandLine, FaultFlagsApplyAtStart) {
    // One flag can carry several settings for its target, separated by commas; the state read back
    // below must show each of them under that address.
    DevstackProcess devstack({QStringLiteral("--fault"), QStringLiteral("127.0.0.11:status=503,skew_sec=60"),
                              QStringLiteral("--doh"), QStringLiteral("empty"), QStringLiteral("--edge"),
                              QStringLiteral("127.0.1.9:handshake_ms=70,rate_kbps=100")});
    const auto state =
        runTool(QStringLiteral("curl"),
                {QStringLiteral("-sS"),
                 QString::fromStdString(devstack.profileValue("devstack/admin_url") + "/state")});
    const auto body = json::parse(state.out);
    EXPECT_EQ(body["listeners"]["127.0.0.11"]["status"], 503);
    EXPECT_EQ(body["listeners"]["127.0.0.11"]["skew_sec"], 60);
    // A listener not named by a flag keeps its default, shown as status 0.
    EXPECT_EQ(body["listeners"]["127.0.0.12"]["status"], 0);
    EXPECT_EQ(body["doh"], "empty");
    EXPECT_EQ(body["edges"]["127.0.1.9"]["handshake_ms"], 70);
    EXPECT_EQ(body["edges"]["127.0.1.9"]["rate_kbps"], 100);

    // Uses a sibling state folder, so this start cannot disturb the files of the devstack that is
    // still running.
    const auto bad = runTool(QStringLiteral(SOLVANE_DEVSTACK_BINARY),
                             {QStringLiteral("--state"), devstack.stateDir() + QStringLiteral("-2"),
                              QStringLiteral("--profile"), devstack.stateDir() + QStringLiteral("-2/p.ini"),
                              QStringLiteral("--fault"), QStringLiteral("127.0.0.99:down=1")});
    // The flag is well formed, so it does not end with the usage error's code 2; the unknown
    // address is reported with 1.
    EXPECT_EQ(bad.exitCode, 1) << "a fault for an unknown listener stops the start";
}

} // namespace
} // namespace solvane::test
