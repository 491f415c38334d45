// A started service over real loopback sockets: control API, mixed inbound, traffic figures, node switching,
// delay tests, connection closing, stop and restart, fault switches.

#include "engine_fixture.h"
#include "engine_library.h"
#include "loopback_client.h"
#include "loopback_servers.h"

#include <gtest/gtest.h>

#include <thread>

using namespace solvane::test;
using nlohmann::json;
namespace asio = boost::asio;

namespace {

constexpr const char* kSecret = "0123456789abcdefghijABCDEFGHIJkl";
// Both group tags are non-ASCII, so the tests also cover UTF-8 in JSON, in C strings and in
// percent-encoded paths.
const std::string kSelector = "节点选择";
const std::string kAutoGroup = "自动选择";

// Every test gets a new fixture, so the servers, their counters and the ports start afresh. The
// two servers are members and are destroyed only after TearDown(), so they outlive the service
// that relays to them.
class EngineProxyTest : public ::testing::Test {
protected:
    // The ports are chosen once per test. A service stopped and started again within a test
    // therefore asks for the same two ports, which the restart test depends on.
    void SetUp() override {
        controllerPort = freePort();
        mixedPort = freePort();
    }

    void TearDown() override {
        if (service) {
            EXPECT_EQ(lib.stopService(service), 0) << lib.lastError();
        }
    }

    // The outbounds cover one working direct route, one working proxy and two that cannot connect.
    // The urltest group lists dead-socks before via-socks on purpose of the result: settling on
    // via-socks can then only come from testing, not from taking the first member.
    json config() const {
        return {{"inbounds", json::array({{{"type", "mixed"},
                                           {"tag", "mixed-in"},
                                           {"listen", "127.0.0.1"},
                                           {"listen_port", mixedPort}}})},
                {"outbounds",
                 json::array({
                     {{"type", "selector"},
                      {"tag", kSelector},
                      {"outbounds", {"direct", "via-socks", "dead-socks", "vm", kAutoGroup}},
                      {"default", "direct"}},
                     {{"type", "urltest"},
                      {"tag", kAutoGroup},
                      {"outbounds", {"dead-socks", "via-socks"}},
                      {"url", "http://127.0.0.1:" + std::to_string(origin.port()) + "/generate_204"}},
                     {{"type", "direct"}, {"tag", "direct"}},
                     {{"type", "socks"},
                      {"tag", "via-socks"},
                      {"server", "127.0.0.1"},
                      {"server_port", upstream.port()}},
                     {{"type", "socks"},
                      {"tag", "dead-socks"},
                      {"server", "127.0.0.1"},
                      {"server_port", deadPort}},
                     {{"type", "vmess"}, {"tag", "vm"}, {"server", "127.0.0.1"}, {"server_port", 1}},
                 })},
                {"experimental",
                 {{"clash_api",
                   {{"external_controller", "127.0.0.1:" + std::to_string(controllerPort)},
                    {"secret", kSecret}}}}}};
    }

    // The handle is stored before the start is checked, so TearDown() releases the service even if
    // starting it fails. A failed ASSERT here leaves only this helper; the calling test carries
    // on.
    void start() {
        service = newServiceOrFail(config());
        ASSERT_NE(service, nullptr);
        ASSERT_EQ(lib.startService(service), 0) << lib.lastError();
    }

    // Sends one request to the control API, with the right secret unless told otherwise. When
    // nothing listens on the port the result is a thrown system_error rather than a status, and
    // the fault-switch test relies on that.
    HttpAnswer control(const std::string& method, const std::string& target, const std::string& body = {},
                       const std::string& secret = kSecret) {
        return client.run(controlRequest(controllerPort, method, target, secret, body));
    }

    // Fetches /hello from `server` (the origin by default) through the mixed inbound with SOCKS5.
    HttpAnswer getThroughSocks(const HttpTestServer* server = nullptr) {
        // Each call opens a new connection. The outbound is chosen per connection, so a switch
        // made before the call shows in its result.
        auto socket = client.connect(mixedPort);
        const int reply = client.run(socks5Connect(socket, "127.0.0.1", (server ? *server : origin).port()));
        // A SOCKS5 failure is returned as a negative status, for example reply 5 as -5, so it
        // cannot be mistaken for an HTTP status.
        if (reply != 0)
            return HttpAnswer{-reply, {}};
        return client.run(httpGet(socket, "127.0.0.1", "/hello"));
    }

    EngineLibrary& lib = EngineLibrary::instance();
    HttpTestServer origin;
    Socks5TestServer upstream;
    std::uint16_t deadPort = freePort();
    std::uint16_t controllerPort = 0;
    std::uint16_t mixedPort = 0;
    // Null means there is nothing to stop. A test that stops the service itself must reset this,
    // or TearDown() would stop a handle that is already gone and fail.
    void* service = nullptr;
    LoopbackClient client;
};

TEST_F(EngineProxyTest, ControlApiAnswersOnlyWithTheSecret) {
    start();
    const auto version = control("GET", "/version");
    ASSERT_EQ(version.status, 200) << version.body;
    EXPECT_TRUE(json::parse(version.body)["version"].is_string());

    // No secret and a wrong secret are refused alike, and the refusal still carries a JSON
    // message.
    EXPECT_EQ(control("GET", "/version", {}, "").status, 401);
    const auto wrong = control("GET", "/version", {}, "wrong-secret");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_TRUE(json::parse(wrong.body)["message"].is_string());
    EXPECT_EQ(control("GET", "/proxies", {}, "").status, 401);

    const auto proxies = json::parse(control("GET", "/proxies").body)["proxies"];
    EXPECT_EQ(proxies[kSelector]["type"], "Selector");
    EXPECT_EQ(proxies[kSelector]["now"], "direct");
    // The five members from config(): direct, via-socks, dead-socks, vm and the urltest group.
    EXPECT_EQ(proxies[kSelector]["all"].size(), 5u);
    EXPECT_EQ(proxies["via-socks"]["type"], "Socks");

    // The tag has to be percent-encoded to fit in a request path; its first character, for
    // instance, becomes %E8%8A%82.
    const auto group = control("GET", "/proxies/" + percentEncode(kSelector));
    ASSERT_EQ(group.status, 200);
    EXPECT_EQ(json::parse(group.body)["now"], "direct");
    EXPECT_EQ(control("GET", "/proxies/" + percentEncode("不存在")).status, 404);
}

TEST_F(EngineProxyTest, MixedInboundRelaysSocks5HttpConnectAndPlainRequests) {
    start();
    const auto viaSocks = getThroughSocks();
    EXPECT_EQ(viaSocks.status, 200);
    EXPECT_EQ(viaSocks.body, "hello");

    auto tunnel = client.connect(mixedPort);
    ASSERT_EQ(client.run(httpConnect(tunnel, "127.0.0.1", origin.port())), 200);
    // Once CONNECT has answered 200, the same socket carries the request to the origin. The body
    // is large enough to be unlikely to pass in one read, so the exact size shows that the relay
    // neither cuts nor repeats data.
    const auto viaConnect = client.run(httpGet(tunnel, "127.0.0.1", "/bytes/100000"));
    EXPECT_EQ(viaConnect.status, 200);
    EXPECT_EQ(viaConnect.body.size(), 100000u);

    auto plain = client.connect(mixedPort);
    const auto origin_ = "127.0.0.1:" + std::to_string(origin.port());
    // Without a tunnel the request itself has to name the destination, so its target is a full URL
    // instead of a path.
    const auto viaPlain = client.run(httpGet(plain, origin_, "http://" + origin_ + "/hello"));
    EXPECT_EQ(viaPlain.status, 200);
    EXPECT_EQ(viaPlain.body, "hello");

    // A target nobody listens on: SOCKS5 says "connection refused", HTTP CONNECT says 502.
    auto refused = client.connect(mixedPort);
    EXPECT_EQ(client.run(socks5Connect(refused, "127.0.0.1", deadPort)), 5);
    auto refusedConnect = client.connect(mixedPort);
    EXPECT_EQ(client.run(httpConnect(refusedConnect, "127.0.0.1", deadPort)), 502);
}

TEST_F(EngineProxyTest, TrafficSocketReportsRelayedBytesAndZeroWhenIdle) {
    start();
    TrafficSocket ws(client.io());
    client.run(openTraffic(ws, controllerPort, kSecret));

    std::atomic<bool> pushing{true};
    // Keeps data flowing on a second thread while this one reads samples. It has its own client
    // because the fixture's client is busy with the traffic socket.
    std::thread pusher([&] {
        LoopbackClient own;
        while (pushing) {
            auto socket = own.connect(mixedPort);
            if (own.run(socks5Connect(socket, "127.0.0.1", origin.port())) != 0)
                return;
            own.run(httpGet(socket, "127.0.0.1", "/bytes/2000000"));
        }
    });
    bool sawTraffic = false;
    // A sample may fall into a gap between transfers, so up to 30 are read. One sample must show
    // both directions: the request counts as up, the body as down.
    for (int i = 0; i < 30 && !sawTraffic; ++i) {
        const auto sample = json::parse(client.run(readText(ws)));
        sawTraffic = sample["down"].get<long long>() > 0 && sample["up"].get<long long>() > 0;
    }
    pushing = false;
    // Joining waits for the transfer in progress to finish. Only then can the figures fall to
    // zero, which the next loop waits for.
    pusher.join();
    EXPECT_TRUE(sawTraffic);

    bool sawIdle = false;
    // The first samples may still include the end of the last transfer, so zero is awaited rather
    // than demanded at once.
    for (int i = 0; i < 30 && !sawIdle; ++i) {
        const auto sample = json::parse(client.run(readText(ws)));
        sawIdle = sample["down"] == 0 && sample["up"] == 0;
    }
    EXPECT_TRUE(sawIdle);

    // The upgrade needs the secret too.
    TrafficSocket refused(client.io());
    EXPECT_THROW(client.run(openTraffic(refused, controllerPort, "wrong")), boost::system::system_error);
}

TEST_F(EngineProxyTest, NodeSwitchingChangesTheRouteOfNewConnections) {
    start();
    const auto path = "/proxies/" + percentEncode(kSelector);
    // A target of its own, so the urltest group's probes of the origin do not count.
    HttpTestServer other;
    ASSERT_EQ(getThroughSocks(&other).status, 200);
    // With the default member, direct, the request reaches the target without touching the SOCKS5
    // upstream.
    EXPECT_EQ(upstream.connectsTo(other.port()), 0);

    EXPECT_EQ(control("PUT", path, R"({"name": "via-socks"})").status, 204);
    EXPECT_EQ(json::parse(control("GET", path).body)["now"], "via-socks");
    ASSERT_EQ(getThroughSocks(&other).status, 200);
    EXPECT_EQ(upstream.connectsTo(other.port()), 1);

    ASSERT_EQ(lib.selectOutbound(service, kSelector.c_str(), "direct"), 0) << lib.lastError();
    ASSERT_EQ(getThroughSocks(&other).status, 200);
    // Still 1: after switching back to direct the upstream sees no further CONNECT. The target has
    // now answered three requests, one direct, one through via-socks and one direct again.
    EXPECT_EQ(upstream.connectsTo(other.port()), 1);
    EXPECT_EQ(other.requests(), 3);

    ASSERT_EQ(lib.selectOutbound(service, kSelector.c_str(), "dead-socks"), 0);
    EXPECT_NE(getThroughSocks(&other).status, 200);
    ASSERT_EQ(lib.selectOutbound(service, kSelector.c_str(), "vm"), 0);
    EXPECT_NE(getThroughSocks(&other).status, 200);
    // Still 3, so a selected node that cannot connect makes the request fail; it is not quietly
    // sent by another route.
    EXPECT_EQ(other.requests(), 3);

    struct Case {
        std::string target;
        std::string body;
        int status;
    };
    // 400 covers a name outside the group, a name that is not a string, a body that is not JSON,
    // and an outbound that exists but is no selector. 404 is kept for a group that does not exist.
    for (const auto& [target, body, status] : std::vector<Case>{
             {path, R"({"name": "not-a-member"})", 400},
             {path, R"({"name": 5})", 400},
             {path, "not json", 400},
             {"/proxies/" + percentEncode("no-group"), R"({"name": "direct"})", 404},
             {"/proxies/direct", R"({"name": "direct"})", 400},
         }) {
        SCOPED_TRACE(target + " " + body);
        const auto answer = control("PUT", target, body);
        EXPECT_EQ(answer.status, status);
        EXPECT_TRUE(json::parse(answer.body)["message"].is_string());
    }
    // The refused requests must leave the earlier choice in place.
    EXPECT_EQ(json::parse(control("GET", path).body)["now"], "vm");
}

TEST_F(EngineProxyTest, DeletingConnectionsCutsAnOpenTunnel) {
    start();
    auto tunnel = client.connect(mixedPort);
    ASSERT_EQ(client.run(httpConnect(tunnel, "127.0.0.1", origin.port())), 200);
    const auto listed = json::parse(control("GET", "/connections").body);
    // Exactly one entry: the idle tunnel is listed, while the control request asking for the list
    // is not.
    ASSERT_EQ(listed["connections"].size(), 1u);
    EXPECT_EQ(listed["connections"][0]["chains"][0], "direct");

    EXPECT_EQ(control("DELETE", "/connections").status, 204);
    std::array<char, 16> byte{};
    // Nothing was sent through the tunnel, so the origin has nothing to answer and this read could
    // only wait. It ends with an error because the DELETE closed the connection.
    EXPECT_THROW(client.run(tunnel.async_read_some(asio::buffer(byte), asio::use_awaitable)),
                 boost::system::system_error);
    EXPECT_EQ(json::parse(control("GET", "/connections").body)["connections"].size(), 0u);
}

TEST_F(EngineProxyTest, DelayTestsMeasureFailAndTimeOut) {
    SilentServer silent;
    start();
    // The test URL travels inside a query string, so its own colons and slashes are encoded.
    const auto origin204 =
        percentEncode("http://127.0.0.1:" + std::to_string(origin.port()) + "/generate_204");
    const auto silentUrl = percentEncode("http://127.0.0.1:" + std::to_string(silent.port()) + "/");
    const auto delay = [&](const std::string& name, const std::string& query) {
        return control("GET", "/proxies/" + percentEncode(name) + "/delay?" + query);
    };

    const auto direct = delay("direct", "url=" + origin204 + "&timeout=5000");
    ASSERT_EQ(direct.status, 200) << direct.body;
    // A loopback round trip can take less than a millisecond, yet the reported delay must still be
    // at least 1.
    EXPECT_GT(json::parse(direct.body)["delay"].get<int>(), 0);
    // Testing a selector goes through the member it currently points to, here the default, direct.
    const auto viaGroup = delay(kSelector, "url=" + origin204 + "&timeout=5000");
    EXPECT_EQ(viaGroup.status, 200) << viaGroup.body;
    const auto viaSocks = delay("via-socks", "url=" + origin204 + "&timeout=5000");
    EXPECT_EQ(viaSocks.status, 200) << viaSocks.body;

    const auto dead = delay("dead-socks", "url=" + origin204 + "&timeout=5000");
    // 503 means the node failed outright; 504 below means that time ran out.
    EXPECT_EQ(dead.status, 503);
    EXPECT_NE(json::parse(dead.body)["message"].get<std::string>().find("dead-socks"), std::string::npos);
    EXPECT_EQ(delay("vm", "url=" + origin204 + "&timeout=5000").status, 503);

    // The silent server accepts the connection but sends nothing, so only the 300 ms limit can end
    // this test.
    const auto slow = delay("direct", "url=" + silentUrl + "&timeout=300");
    EXPECT_EQ(slow.status, 504);
    EXPECT_TRUE(json::parse(slow.body)["message"].is_string());

    EXPECT_EQ(delay("nobody", "url=" + origin204 + "&timeout=5000").status, 404);
    EXPECT_EQ(delay("direct", "timeout=5000").status, 400);
    EXPECT_EQ(delay("direct", "url=ftp%3A%2F%2Fx&timeout=5000").status, 400);
    EXPECT_EQ(delay("direct", "url=" + origin204 + "&timeout=soon").status, 400);

    // The urltest group tests its members and settles on the one that answers.
    const auto automatic = delay(kAutoGroup, "url=" + origin204 + "&timeout=5000");
    EXPECT_EQ(automatic.status, 200) << automatic.body;
    EXPECT_EQ(json::parse(control("GET", "/proxies/" + percentEncode(kAutoGroup)).body)["now"], "via-socks");
}

TEST_F(EngineProxyTest, StopFreesThePortsAndABusyPortIsNamed) {
    start();
    ASSERT_EQ(lib.stopService(service), 0) << lib.lastError();
    service = nullptr;

    start(); // same ports, at once
    EXPECT_EQ(control("GET", "/version").status, 200);
    EXPECT_EQ(getThroughSocks().status, 200);

    // Creating a service with the same ports succeeds; the clash appears only when it is started.
    void* second = newServiceOrFail(config());
    EXPECT_NE(lib.startService(second), 0);
    const auto error = lib.lastError();
    // Both ports are taken at this point, and the error names the mixed inbound's address.
    EXPECT_NE(error.find("127.0.0.1:" + std::to_string(mixedPort)), std::string::npos) << error;
    EXPECT_EQ(lib.stopService(second), 0);

    // Only the control API's port busy: the error names that one.
    auto onlyController = config();
    // With a free port for the inbound, the control API's address is the only clash left.
    onlyController["inbounds"][0]["listen_port"] = freePort();
    void* third = newServiceOrFail(onlyController);
    EXPECT_NE(lib.startService(third), 0);
    EXPECT_NE(lib.lastError().find("127.0.0.1:" + std::to_string(controllerPort)), std::string::npos);
    EXPECT_EQ(lib.stopService(third), 0);

    // The first service must have come through the two failed starts unharmed, and it still
    // answers after a pause and resume.
    EXPECT_EQ(lib.pauseService(service), 0);
    EXPECT_EQ(lib.resumeService(service), 0);
    EXPECT_EQ(control("GET", "/version").status, 200);
}

TEST_F(EngineProxyTest, FaultSwitchesShapeTheControlApi) {
    {
        // The variable is set only while start() runs. The PUT below comes after it is gone and
        // still fails, so the service keeps the switch it saw when it was created or started.
        ScopedEnv failSelect("SOLVANE_ENGINE_FAIL_SELECT", "1");
        start();
    }
    const auto answer = control("PUT", "/proxies/" + percentEncode(kSelector), R"({"name": "via-socks"})");
    EXPECT_EQ(answer.status, 500);
    EXPECT_TRUE(json::parse(answer.body)["message"].is_string());
    // The switch affects only the HTTP route; the same selection through the C function still
    // works.
    EXPECT_EQ(lib.selectOutbound(service, kSelector.c_str(), "via-socks"), 0);
    ASSERT_EQ(lib.stopService(service), 0);
    service = nullptr;

    {
        ScopedEnv noApi("SOLVANE_ENGINE_NO_CONTROL_API", "1");
        start();
    }
    EXPECT_EQ(getThroughSocks().status, 200);
    EXPECT_THROW(control("GET", "/version"), boost::system::system_error);
    ASSERT_EQ(lib.stopService(service), 0);
    service = nullptr;

    {
        ScopedEnv delayed("SOLVANE_ENGINE_CONTROL_API_DELAY_MS", "3000");
        start();
    }
    // Must come within the 3000 ms delay: the start has already reported success, but the control
    // port does not answer yet.
    EXPECT_THROW(control("GET", "/version"), boost::system::system_error);
    int status = 0;
    // Polls instead of sleeping for a fixed time. A refused connection means the API is not up yet
    // and is tried again after 100 ms; after 30 seconds the loop gives up and status stays at its
    // last value, which fails the check below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (status != 200 && std::chrono::steady_clock::now() < deadline) {
        try {
            status = control("GET", "/version").status;
        } catch (const boost::system::system_error&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_EQ(status, 200);
}

} // namespace
