// The CDN edges: trace over TLS with the test server names, plain HTTP on the plain port, refusing, stalling
// and dripping addresses, relaying for CDN-fronted nodes, and run-time changes through the admin endpoint.
#include "devstack/devstack_process.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace solvane::test {
namespace {

// Runs curl against the edges of one devstack process that the whole suite shares, and judges them
// by curl's exit code and output. The process starts once before the first test and is deleted
// after the last, so a setting posted through admin would outlive its test; TearDown posts /reset
// after each test to stop that.
class DevstackEdgesTest : public testing::Test {
protected:
    static void SetUpTestSuite() { devstack_ = new DevstackProcess(); }
    static void TearDownTestSuite() { delete devstack_; }
    void TearDown() override { admin("/reset"); }

    // The body goes to /dev/null and -w prints the status, so `out` is just the code, such as
    // "200". curl prints "000" there when no answer came.
    static ToolResult admin(const std::string& pathAndQuery) {
        return runTool(
            QStringLiteral("curl"),
            {QStringLiteral("-sS"), QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-o"),
             QStringLiteral("/dev/null"), QStringLiteral("-w"), QStringLiteral("%{http_code}"),
             QString::fromStdString(devstack_->profileValue("devstack/admin_url") + pathAndQuery)});
    }
    // curl with the devstack CA trusted and `name:port` resolved to `ip`.
    static ToolResult curlEdge(const std::string& ip, const std::string& name, int port,
                               const std::string& url, const QStringList& extra = {}) {
        // --resolve changes only the address curl connects to, so SNI, the certificate check and
        // the Host header still use `name`. `extra` follows the defaults on purpose: curl takes
        // the last --max-time given, so a caller's 2 replaces the 20 here.
        return runTool(QStringLiteral("curl"),
                       QStringList{QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"),
                                   QStringLiteral("--cacert"),
                                   QString::fromStdString(devstack_->profileValue("extra_ca_bundle")),
                                   QStringLiteral("--resolve"),
                                   QString::fromStdString(name + ":" + std::to_string(port) + ":" + ip),
                                   QStringLiteral("-A"), QStringLiteral("CF-IP-Optimizer/1.0")} +
                           extra + QStringList{QString::fromStdString(url)});
    }

    // Owned by the suite hooks and valid only between them. It is static because the static hooks
    // and helpers use it without a test object.
    static DevstackProcess* devstack_;
};

DevstackProcess* DevstackEdgesTest::devstack_ = nullptr;

TEST_F(DevstackEdgesTest, TraceOverTlsWithTheTestServerName) {
    struct Case {
        std::string name;
        int port;
    };
    const Case cases[] = {
        {"cdn-a.solvane.test", 8443}, {"cdn-b.solvane.test", 2053}, {"cdn-c.solvane.test", 8443}};
    for (const auto& c : cases) {
        const std::string url = "https://" + c.name + ":" + std::to_string(c.port) + "/cdn-cgi/trace";
        const auto trace = curlEdge("127.0.1.9", c.name, c.port, url);
        ASSERT_EQ(trace.exitCode, 0) << c.name << ": " << trace.err;
        // The leading newline ties the match to the start of a line. There is no closing newline,
        // so a value that goes on after the name, such as one with ":8443" appended, passes too.
        EXPECT_NE(trace.out.find("\nh=" + c.name), std::string::npos) << trace.out.substr(0, 200);
        EXPECT_NE(trace.out.find("\nvisit_scheme=https\n"), std::string::npos);
        EXPECT_NE(trace.out.find("\nuag=CF-IP-Optimizer/1.0\n"), std::string::npos);
        EXPECT_NE(trace.out.find("\nsni=plaintext\n"), std::string::npos);
    }

    const auto otherName =
        curlEdge("127.0.1.9", "elsewhere.test", 8443, "https://elsewhere.test:8443/cdn-cgi/trace");
    // Exit code 60 means that curl could not verify the peer certificate. The devstack CA is
    // trusted in this call, which leaves the host name as the reason.
    EXPECT_EQ(otherName.exitCode, 60) << "the certificate names only the test server names";
    // Calls runTool directly because curlEdge always adds --cacert, and this check needs curl's
    // default trust store.
    const auto systemTrust =
        runTool(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--resolve"),
                                         QStringLiteral("cdn-a.solvane.test:8443:127.0.1.9"),
                                         QStringLiteral("https://cdn-a.solvane.test:8443/cdn-cgi/trace")});
    EXPECT_EQ(systemTrust.exitCode, 60) << "only the devstack CA vouches for the edges";
}

TEST_F(DevstackEdgesTest, PlainPortAnswersWithoutTls) {
    // The URL holds the bare address, so the Host header has to be set by hand for the edge to see
    // a test server name.
    const auto trace =
        runTool(QStringLiteral("curl"),
                {QStringLiteral("-sS"), QStringLiteral("-H"), QStringLiteral("Host: cdn-c.solvane.test"),
                 QStringLiteral("http://127.0.1.9:8080/cdn-cgi/trace")});
    ASSERT_EQ(trace.exitCode, 0) << trace.err;
    // rfind with position 0 is a starts-with test. This key opens the body, so no newline stands
    // before it, unlike the two below.
    EXPECT_EQ(trace.out.rfind("fl=", 0), 0u);
    EXPECT_NE(trace.out.find("\nh=cdn-c.solvane.test\n"), std::string::npos);
    EXPECT_NE(trace.out.find("\nvisit_scheme=http\n"), std::string::npos);
}

TEST_F(DevstackEdgesTest, RefusingAndStallingAddresses) {
    const auto refused =
        curlEdge("127.0.1.3", "cdn-a.solvane.test", 8443, "https://cdn-a.solvane.test:8443/cdn-cgi/trace");
    // curl exits with 7 when it cannot connect.
    EXPECT_EQ(refused.exitCode, 7);
    // Exit code 28 is curl's timeout. The shorter --max-time overrides curlEdge's 20 seconds, so
    // the stall costs the test about two seconds.
    const auto stalled =
        curlEdge("127.0.1.6", "cdn-a.solvane.test", 8443, "https://cdn-a.solvane.test:8443/cdn-cgi/trace",
                 {QStringLiteral("--max-time"), QStringLiteral("2")});
    EXPECT_EQ(stalled.exitCode, 28) << "accepted but never answered";
}

TEST_F(DevstackEdgesTest, ADrippingEdgeAnswersOneByteAtATime) {
    ASSERT_EQ(admin("/edges/127.0.1.9?drip_ms=50").out, "200");
    // -i puts the response head into `out`, so the status line can be checked although the body
    // never completes. At one byte per 50 ms, three seconds give about 60 bytes: enough for the 12
    // of "HTTP/1.1 200" and far below the limit of 1000.
    const auto dripped =
        runTool(QStringLiteral("curl"),
                {QStringLiteral("-sS"), QStringLiteral("-i"), QStringLiteral("--max-time"),
                 QStringLiteral("3"), QStringLiteral("-H"), QStringLiteral("Host: cdn-c.solvane.test"),
                 QStringLiteral("http://127.0.1.9:8080/cdn-cgi/trace")});
    EXPECT_EQ(dripped.exitCode, 28) << "the answer is still coming when curl gives up";
    EXPECT_EQ(dripped.out.rfind("HTTP/1.1 200", 0), 0u) << dripped.out;
    EXPECT_LT(dripped.out.size(), 1000u) << "a 16 KB page, of which only the start has arrived";

    // The state has to be read before the reset below, which would clear the value being checked.
    const auto state =
        runTool(QStringLiteral("curl"),
                {QStringLiteral("-sS"),
                 QString::fromStdString(devstack_->profileValue("devstack/admin_url") + "/state")});
    EXPECT_EQ(nlohmann::json::parse(state.out)["edges"]["127.0.1.9"]["drip_ms"], 50);
    // Resets here as well as in TearDown, because the next request goes to the same edge and must
    // get the full page.
    ASSERT_EQ(admin("/reset").out, "200");
    const auto whole = runTool(QStringLiteral("curl"),
                               {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"),
                                QStringLiteral("-H"), QStringLiteral("Host: cdn-c.solvane.test"),
                                QStringLiteral("http://127.0.1.9:8080/cdn-cgi/trace")});
    EXPECT_EQ(whole.exitCode, 0) << "reset ends the drip: " << whole.err;
}

TEST_F(DevstackEdgesTest, EdgesRelayCdnFrontedNodes) {
    const std::string target = devstack_->profileValue("delay_test_url");
    // -p makes curl open a CONNECT tunnel even for a plain http target. The printed code is then
    // the target's answer, not the edge's answer to CONNECT.
    const QStringList codeOnly{QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                               QStringLiteral("%{http_code}"), QStringLiteral("-p")};
    // Two trust settings are in play: --proxy-cacert covers TLS to the edge, while the --cacert
    // from curlEdge covers only the target. The --resolve entry leads the proxy's name to
    // 127.0.1.9.
    const auto viaTls = curlEdge(
        "127.0.1.9", "cdn-a.solvane.test", 8443, target,
        codeOnly + QStringList{QStringLiteral("--proxy"), QStringLiteral("https://cdn-a.solvane.test:8443"),
                               QStringLiteral("--proxy-cacert"),
                               QString::fromStdString(devstack_->profileValue("extra_ca_bundle"))});
    EXPECT_EQ(viaTls.out, "204") << viaTls.err;
    // The proxy is given by address here, so reaching it does not depend on the --resolve entry.
    const auto viaPlain =
        curlEdge("127.0.1.12", "cdn-c.solvane.test", 8080, target,
                 codeOnly + QStringList{QStringLiteral("-x"), QStringLiteral("http://127.0.1.12:8080")});
    EXPECT_EQ(viaPlain.out, "204") << viaPlain.err;
    const auto outside =
        curlEdge("127.0.1.12", "cdn-c.solvane.test", 8080, "http://10.255.255.1/",
                 codeOnly + QStringList{QStringLiteral("-x"), QStringLiteral("http://127.0.1.12:8080")});
    // A CONNECT that is turned down makes curl fail, so the exit code shows the refusal; which
    // code it is stays open.
    EXPECT_NE(outside.exitCode, 0) << "edges relay to loopback only";
}

TEST_F(DevstackEdgesTest, AdminChangesAnEdgeAtRunTime) {
    const std::string url = "https://cdn-a.solvane.test:8443/cdn-cgi/trace";
    ASSERT_EQ(admin("/edges/127.0.1.9?refuse=1").out, "200");
    EXPECT_EQ(curlEdge("127.0.1.9", "cdn-a.solvane.test", 8443, url).exitCode, 7);
    // Commas separate settings in the command-line flags, but the admin endpoint separates them
    // with "&".
    ASSERT_EQ(admin("/edges/127.0.1.9?refuse=0,stall=1").out, "400") << "one setting per query key";
    // refuse is cleared in the same request that sets stall, because a refused connection would
    // end with 7 and the stall could not show as 28.
    ASSERT_EQ(admin("/edges/127.0.1.9?refuse=0&stall=1").out, "200");
    EXPECT_EQ(curlEdge("127.0.1.9", "cdn-a.solvane.test", 8443, url,
                       {QStringLiteral("--max-time"), QStringLiteral("2")})
                  .exitCode,
              28);
    // Slow settings must still let the trace finish within curlEdge's 20 seconds.
    ASSERT_EQ(admin("/edges/127.0.1.9?stall=0&handshake_ms=50&rate_kbps=512").out, "200");
    EXPECT_EQ(curlEdge("127.0.1.9", "cdn-a.solvane.test", 8443, url).exitCode, 0);

    const auto state =
        runTool(QStringLiteral("curl"),
                {QStringLiteral("-sS"),
                 QString::fromStdString(devstack_->profileValue("devstack/admin_url") + "/state")});
    const auto edge = nlohmann::json::parse(state.out)["edges"]["127.0.1.9"];
    EXPECT_EQ(edge["handshake_ms"], 50);
    EXPECT_EQ(edge["rate_kbps"], 512);

    EXPECT_EQ(admin("/edges/127.0.1.9?speed=fast").out, "400");
    // An address that is no edge gives 404, while a bad setting on a known edge gives 400.
    EXPECT_EQ(admin("/edges/127.0.2.1?refuse=1").out, "404");
    ASSERT_EQ(admin("/reset").out, "200");
    // This edge refuses by default, so the check shows that reset goes back to the built-in
    // settings and does not simply clear every switch.
    EXPECT_EQ(curlEdge("127.0.1.3", "cdn-a.solvane.test", 8443, url).exitCode, 7)
        << "reset restores the built-in table";
}

} // namespace
} // namespace solvane::test
