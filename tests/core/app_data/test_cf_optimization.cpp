// The edge optimisation of the subscription against the devstack's edges: which outbounds are rewritten and
// how, the remembered winners, the passes and their success rule, the outcome when no port finds an edge, and
// overlapping runs.
#include "account/api_client.h"
#include "app_data/app_data_controller.h"
#include "core/account/scripted_gateway.h"
#include "devstack/devstack_process.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "infra/secure_store.h"
#include "support/wait.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace solvane;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

const QString kTag = QStringLiteral("CF IP Optimizer");
const QStringList edgesThatAnswer = {QStringLiteral("127.0.1.7"), QStringLiteral("127.0.1.8"),
                                     QStringLiteral("127.0.1.9"), QStringLiteral("127.0.1.10")};

// One devstack process serves the whole suite, while each test gets its own preferences, gateway
// and controller. The preferences live in the fixture and not in the controller, so a test can
// replace the controller and keep the stored winners, as a restart would.
class CFOptimizationTest : public testing::Test {
protected:
    static void SetUpTestSuite() { devstack_ = new test::DevstackProcess(); }
    static void TearDownTestSuite() {
        delete devstack_;
        devstack_ = nullptr;
    }

    void SetUp() override { controller = makeController(); }

    std::unique_ptr<AppDataController> makeController() {
        // Short limits bound the time that an edge which accepts and then stalls can cost each
        // run.
        CFIPOptimizerLimits limits;
        limits.connectTimeout = 2s;
        limits.handshakeTimeout = 2s;
        limits.readInactivity = 1s;
        // Few enough default edges (one stalling, one refusing) that all that accept reach stage 2, so the
        // designed best one wins on the TLS port.
        Settings settings = Settings::fromFile(devstack_->profilePath());
        settings.defaultEdgeIps.clear();
        for (int i = 6; i <= 11; ++i)
            settings.defaultEdgeIps << QStringLiteral("127.0.1.%1").arg(i);
        auto made = std::make_unique<AppDataController>(api, preferences, settings, limits);
        // The lines of each controller go to the same list, so a test that needs those of one run
        // has to clear it first.
        made->onCFProgress = [this](const QString& line) { progress.append(line); };
        return made;
    }
    // Queues a payload that holds nothing but the subscription. Each call replaces the
    // controller's configuration, so a server rewritten by an earlier run is back at its original
    // address.
    void preload(const Json& config) {
        gateway->answer(Json{{"subscribe", {{"type", "singbox"}, {"data", config}}}});
        test::wait(controller->preloadAll());
    }
    QStringList optimizerLines() const { return capture.linesOf(kTag); }

    static test::DevstackProcess* devstack_;
    std::shared_ptr<test::ScriptedGateway> gateway = std::make_shared<test::ScriptedGateway>();
    ApiClient api{gateway, std::make_shared<MemorySecureStore>()};
    QTemporaryDir folder;
    std::shared_ptr<PreferenceStore> preferences =
        std::make_shared<PreferenceStore>(folder.filePath(QStringLiteral("prefs.ini")));
    std::unique_ptr<AppDataController> controller;
    QStringList progress;
    LogCapture capture;
};

test::DevstackProcess* CFOptimizationTest::devstack_ = nullptr;

const char* kMixedConfig = R"({"log": {"level": "info"}, "outbounds": [
  {"tag": "节点选择", "type": "selector", "outbounds": ["a-tls", "c-host"]},
  {"tag": "a-tls", "type": "vless", "server": "2.2.2.2", "server_port": 8443, "uuid": "u1",
   "tls": {"enabled": true, "server_name": "cdn-a.solvane.test"}},
  {"tag": "b-port-text", "server_port": "8443", "type": "vless", "server": "2.2.2.2",
   "tls": {"server_name": "cdn-b.solvane.test"}},
  {"tag": "c-host", "type": "vmess", "server": "2.2.2.2", "server_port": 8080,
   "transport": {"type": "ws", "headers": {"Host": ["cdn-c.solvane.test", "x"]}}},
  {"tag": "d-host-text", "type": "vmess", "server": "2.2.2.2", "server_port": 8080,
   "transport": {"headers": {"Host": "cdn-c.solvane.test"}}},
  {"tag": "e-443-host", "type": "vless", "server": "2.2.2.2",
   "transport": {"headers": {"Host": ["cdn-a.solvane.test"]}}},
  {"tag": "DNS-out", "type": "vless", "server": "2.2.2.2", "server_port": 8443,
   "tls": {"server_name": "cdn-a.solvane.test"}},
  {"tag": "f", "type": "dns", "server": "2.2.2.2"},
  {"tag": "g", "type": "vless", "server": "2.2.2.2", "server_port": 53},
  {"tag": "h", "type": "vless", "server": "2.2.2.2", "server_port": 8443, "path": "/dns-query"},
  "junk",
  {"tag": "direct", "type": "direct"}
]})";

TEST_F(CFOptimizationTest, OnlyTheServerOfCdnNodesWithATestNameIsRewrittenInPlace) {
    preload(Json::parse(kMixedConfig));
    // Taken before the run as the lower bound for the time stamps checked below.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(test::wait(controller->performCFOptimization()), EdgeSearchOutcome::Found);

    // Loopback connects take under a millisecond, so plain-port edges all score alike: any edge that answers
    // may win port 8080.
    const QString plainWinner =
        preferences->getString(QStringLiteral("cf_optimized_ip_port_8080")).value_or(QString());
    EXPECT_TRUE(edgesThatAnswer.contains(plainWinner)) << plainWinner.toStdString();
    // The expected result is the input with three servers changed. Comparing the dumps also
    // catches a changed key order, a port turned from text into a number, or a dropped "junk"
    // entry.
    Json expected = Json::parse(kMixedConfig);
    expected["outbounds"][1]["server"] = "127.0.1.9";
    expected["outbounds"][2]["server"] = "127.0.1.9";
    expected["outbounds"][3]["server"] = plainWinner.toStdString();
    ASSERT_TRUE(controller->subscribeData().has_value());
    EXPECT_EQ(controller->subscribeData()->dump(), expected.dump());
    ASSERT_TRUE(controller->optimizedConfigJson().has_value());
    EXPECT_EQ(controller->optimizedConfigJson()->toStdString(), expected.dump());

    const QStringList lines = optimizerLines();
    // The two nodes without a usable name still count in the total, so the run needs 3 of 5 and
    // reaches exactly that with a-tls, b-port-text and c-host.
    for (const char* line :
         {"Skipping DNS outbound (tag contains dns): DNS-out", "Skipping DNS outbound (type=dns): f",
          "Skipping DNS outbound (DNS port): g (port: 53)",
          "Skipping DNS outbound (DoH path): h (path: /dns-query)",
          "Node c-host: using Host from transport.headers: cdn-c.solvane.test",
          "Skipping node d-host-text: no SNI/Host found", "Skipping node e-443-host: no SNI/Host found",
          "Found 5 CF CDN nodes", "Grouped into 2 port(s)", "Total nodes: 5, Required success: 3",
          "Replaced b-port-text: 2.2.2.2 -> 127.0.1.9 (port 8443)", "✅ Success rate met: 3/5 >= 3",
          "✅ Optimization complete: 3/5 nodes updated"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
    // The first pass already meets the success rule, so no second one may start.
    EXPECT_FALSE(lines.contains(QStringLiteral("Round 2/3: Processing 1 port groups")));

    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), QStringLiteral("检测 CF CDN 节点..."));
    EXPECT_TRUE(progress.contains(QStringLiteral("发现 2 个不同端口（共 5 个节点）")));
    EXPECT_TRUE(progress.contains(QStringLiteral("[轮1] [1/2] TCP连接测试: 6/6")));
    EXPECT_TRUE(progress.contains(QStringLiteral("✅ [轮1] 端口8080 -> %1").arg(plainWinner)));
    EXPECT_EQ(progress.last(), QStringLiteral("✅ 优选完成：3/5 个节点已更新"));

    EXPECT_EQ(preferences->getString(QStringLiteral("cf_optimized_ip_port_8443")),
              QStringLiteral("127.0.1.9"));
    // Each port has its own stamp in milliseconds since the epoch; a missing one reads as 0 and
    // fails the check.
    for (const int port : {8443, 8080}) {
        EXPECT_GE(preferences->getInt(QStringLiteral("cf_optimized_ip_time_port_%1").arg(port)).value_or(0),
                  before);
    }
    const auto& choices = controller->edgeChoices();
    // Ports are listed in the order their first usable node appears in the configuration, so 8443
    // with its two nodes comes before 8080. The size check guards the indexing that follows.
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].port, 8443);
    EXPECT_EQ(choices[0].nodes, 2);
    EXPECT_EQ(choices[1].port, 8080);
    EXPECT_EQ(choices[1].ip, plainWinner);
}

// Even with nothing to search, the run stores the configuration as the optimised one, so a caller
// finds a usable value there whatever the outcome.
TEST_F(CFOptimizationTest, ConfigurationsWithoutAnythingToRewriteAreStoredUnchanged) {
    struct Case {
        const char* config;
        const char* lastLine;
        const char* lastProgress;
    };
    // The rows stop at successive points: outbounds missing or not a list, no node at the CDN
    // address, a CDN node left out because its tag contains dns, and a CDN node whose server name
    // is empty. The fourth row ends like the third because a DNS outbound is dropped before nodes
    // are counted; the fifth is counted and fails later, so its last line differs.
    const Case cases[] = {
        {R"({"log": {}})", "No outbounds found, skip optimization", "检测 CF CDN 节点..."},
        {R"({"outbounds": {"tag": "x"}})", "No outbounds found, skip optimization", "检测 CF CDN 节点..."},
        {R"({"outbounds": [{"tag": "a", "server": "2.2.2.3", "server_port": 8443}, 7]})",
         "No CF CDN nodes (2.2.2.2) found, skip optimization", "未发现 CF CDN 节点，跳过优选"},
        {R"({"outbounds": [{"tag": "dns-a", "server": "2.2.2.2", "tls": {"server_name": "cdn-a.solvane.test"}}]})",
         "No CF CDN nodes (2.2.2.2) found, skip optimization", "未发现 CF CDN 节点，跳过优选"},
        {R"({"outbounds": [{"tag": "a", "server": "2.2.2.2", "server_port": 8443, "tls": {"server_name": ""}}]})",
         "No valid CF CDN nodes with SNI, skip optimization", "未找到有效的 CF CDN 节点（缺少 SNI）"},
    };
    for (const auto& c : cases) {
        // The controller, log and progress list are shared by the rows, so both are cleared to
        // make last() refer to the current one.
        capture.clear();
        progress.clear();
        preload(Json::parse(c.config));
        EXPECT_EQ(test::wait(controller->performCFOptimization()), EdgeSearchOutcome::NothingToSearch)
            << c.config;
        ASSERT_TRUE(controller->optimizedConfigJson().has_value()) << c.config;
        EXPECT_EQ(controller->optimizedConfigJson()->toStdString(), Json::parse(c.config).dump());
        ASSERT_FALSE(optimizerLines().isEmpty()) << c.config;
        EXPECT_EQ(optimizerLines().last(), QString::fromUtf8(c.lastLine)) << c.config;
        EXPECT_EQ(progress.last(), QString::fromUtf8(c.lastProgress)) << c.config;
        EXPECT_FALSE(
            optimizerLines().contains(QStringLiteral("Stage 1/3: TCP Connection Test (all 16 IPs)")));
    }
}

// The winner and its time are kept per port in the preferences, and the age decides between reuse
// and a new search.
TEST_F(CFOptimizationTest, AWinnerIsRememberedForItsMaximumAge) {
    const Json config = Json::parse(R"({"outbounds": [{"tag": "a", "server": "2.2.2.2", "server_port": 8443,
        "tls": {"server_name": "cdn-a.solvane.test"}}]})");
    preload(config);
    test::wait(controller->performCFOptimization());
    ASSERT_EQ(preferences->getString(QStringLiteral("cf_optimized_ip_port_8443")),
              QStringLiteral("127.0.1.9"));

    // A restart within the age limit reuses the winner without testing again.
    controller = makeController();
    capture.clear();
    preload(config);
    test::wait(controller->performCFOptimization());
    EXPECT_TRUE(
        optimizerLines().contains(QStringLiteral("Using cached IP for port 8443: 127.0.1.9 (age: 0.0h)")));
    EXPECT_TRUE(progress.contains(QStringLiteral("✅ 使用缓存 端口8443 -> 127.0.1.9")));
    EXPECT_FALSE(optimizerLines().contains(QStringLiteral("Total IPs to test: 6")));
    EXPECT_EQ((*controller->subscribeData())["outbounds"][0]["server"], "127.0.1.9");

    // Older than six hours, or stamped in the future: tested again and stamped anew.
    for (const qint64 shift : {-7 * 3600 * 1000LL, 3600 * 1000LL}) {
        const qint64 stamped = QDateTime::currentMSecsSinceEpoch() + shift;
        preferences->setString(QStringLiteral("cf_optimized_ip_port_8443"), QStringLiteral("127.0.1.10"));
        preferences->setInt(QStringLiteral("cf_optimized_ip_time_port_8443"), stamped);
        capture.clear();
        preload(config);
        test::wait(controller->performCFOptimization());
        EXPECT_TRUE(optimizerLines().contains(QStringLiteral("Total IPs to test: 6"))) << shift;
        EXPECT_EQ((*controller->subscribeData())["outbounds"][0]["server"], "127.0.1.9") << shift;
        // The new winner must get a new stamp; with the old one left in place, the next run would
        // search again.
        EXPECT_NE(preferences->getInt(QStringLiteral("cf_optimized_ip_time_port_8443")), stamped) << shift;
    }
}

// Covers a run in which one port succeeds and another never can: passes repeat for the failed port
// until the limit of three, and the run still keeps what it found.
TEST_F(CFOptimizationTest, FailedPortsAreRetriedWithMoreRandomAddressesUpToThreePasses) {
    // Nothing listens on port 2096 of the edges; the 8443 winner of the first pass is not searched again.
    preload(Json::parse(R"({"outbounds": [
        {"tag": "a", "server": "2.2.2.2", "server_port": 8443, "tls": {"server_name": "cdn-a.solvane.test"}},
        {"tag": "b", "server": "2.2.2.2", "server_port": 2096, "tls": {"server_name": "cdn-b.solvane.test"}},
        {"tag": "c", "server": "2.2.2.2", "server_port": 2096, "tls": {"server_name": "cdn-b.solvane.test"}}]})"));
    // The outcome does not depend on the success rule: one updated node of three misses the
    // required two, yet the run counts as Found.
    EXPECT_EQ(test::wait(controller->performCFOptimization()), EdgeSearchOutcome::Found)
        << "one port found one";

    const QStringList lines = optimizerLines();
    // Node a succeeds in the first pass, while b and c share port 2096 and fail together, hence
    // 1/3 and a single failed group. The counts 4, 6 and 8 show the batch of generated addresses
    // growing as the passes go on.
    for (const char* line :
         {"Round 1 complete: 1/3 nodes succeeded", "⚠️ Success rate not met: 1/3 < 2",
          "Will retry 1 failed groups in next round...", "Round 2/3: Processing 1 port groups",
          "Retry 2 for port 2096 with random IPs...", "Round 3/3: Processing 1 port groups",
          "⚠️ Max retries reached, but success rate not met: 1/3 < 2",
          "Auto mode: testing 4 generated IPs", "Auto mode: testing 6 generated IPs",
          "Auto mode: testing 8 generated IPs", "❌ No valid CF IP found for port 2096 (Round 3)",
          "✅ Optimization complete: 1/3 nodes updated"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
    // The port heading is logged once, so port 8443 was searched in one pass and left out of the
    // retries.
    EXPECT_EQ(lines.count(QStringLiteral("  Port: 8443")), 1);
    EXPECT_TRUE(
        progress.contains(QStringLiteral("⚠️ 达到最大重试次数，成功率未达标：1/3")));

    const Json& outbounds = (*controller->subscribeData())["outbounds"];
    EXPECT_EQ(outbounds[0]["server"], "127.0.1.9");
    // Nodes whose port found nothing keep their original server and are not emptied or removed.
    EXPECT_EQ(outbounds[1]["server"], "2.2.2.2");
    EXPECT_EQ(outbounds[2]["server"], "2.2.2.2");
    // No winner is stored for a failed port, so a later run has nothing to reuse and searches it
    // again.
    EXPECT_FALSE(preferences->getString(QStringLiteral("cf_optimized_ip_port_2096")).has_value());
}

TEST_F(CFOptimizationTest, NoPortFindingAnEdgeIsAFailureThatKeepsTheConfiguration) {
    // Nothing listens on ports 2096 and 2087 of any edge: every pass of every port finds nothing.
    const char* config = R"({"outbounds": [
        {"tag": "a", "server": "2.2.2.2", "server_port": 2096, "tls": {"server_name": "cdn-a.solvane.test"}},
        {"tag": "b", "server": "2.2.2.2", "server_port": 2087, "tls": {"server_name": "cdn-b.solvane.test"}}]})";
    preload(Json::parse(config));
    // NoneFound differs from NothingToSearch: there were ports to test, but none of them produced
    // an edge.
    EXPECT_EQ(test::wait(controller->performCFOptimization()), EdgeSearchOutcome::NoneFound);

    ASSERT_TRUE(controller->optimizedConfigJson().has_value());
    // The unchanged configuration is still stored as the optimised one, so a failed search does
    // not leave the caller without any.
    EXPECT_EQ(controller->optimizedConfigJson()->toStdString(), Json::parse(config).dump());
    // Both ports stay in the list with an empty address, which lets a reader tell a failed port
    // from one that was not searched.
    for (const EdgePortChoice& choice : controller->edgeChoices())
        EXPECT_FALSE(choice.ip.has_value()) << choice.port;
    EXPECT_EQ(controller->edgeChoices().size(), 2u);
    EXPECT_TRUE(optimizerLines().contains(QStringLiteral("❌ Optimization found no edge: 0/2 nodes updated")));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), QStringLiteral("❌ 未找到可用入口：0/2 个节点已更新"));
    // No progress line may carry the success mark, neither for a port nor for the run as a whole.
    for (const QString& line : progress)
        EXPECT_FALSE(line.contains(QStringLiteral("✅"))) << line.toStdString();
}

TEST_F(CFOptimizationTest, ACallWhileARunIsTestingJoinsIt) {
    preload(Json::parse(R"({"outbounds": [{"tag": "a", "server": "2.2.2.2", "server_port": 8443,
        "tls": {"server_name": "cdn-a.solvane.test"}}]})"));
    // Starts both runs before awaiting either. A QCoro task runs at once up to its first
    // suspension, so the second call arrives while the first is waiting on its edge tests.
    const auto twice = [](AppDataController* target) -> QCoro::Task<std::vector<EdgeSearchOutcome>> {
        QCoro::Task<EdgeSearchOutcome> first = target->performCFOptimization();
        QCoro::Task<EdgeSearchOutcome> second = target->performCFOptimization();
        std::vector<EdgeSearchOutcome> outcomes;
        outcomes.push_back(co_await std::move(first));
        outcomes.push_back(co_await std::move(second));
        co_return outcomes;
    };
    // Both callers get the outcome of the one run; the joined call must not return early or report
    // that there was nothing to search.
    EXPECT_EQ(test::wait(twice(controller.get())),
              (std::vector<EdgeSearchOutcome>{EdgeSearchOutcome::Found, EdgeSearchOutcome::Found}));
    // The start line and the address count each appear once, which shows that the second call did
    // not run its own search after the first.
    EXPECT_EQ(capture.linesOf(QStringLiteral("CFOptimization"))
                  .count(QStringLiteral("Starting CF IP optimization...")),
              1);
    EXPECT_EQ(optimizerLines().count(QStringLiteral("Total IPs to test: 6")), 1);
    EXPECT_EQ((*controller->subscribeData())["outbounds"][0]["server"], "127.0.1.9");
}

// A run works on the subscription it started with. If another replaces it meanwhile, the result
// must not be stored over the new one, so the run starts over and ends only when the new one is
// optimised.
TEST_F(CFOptimizationTest, ASubscriptionReplacedDuringARunIsTheOneThatEndsOptimised) {
    preload(Json::parse(R"({"outbounds": [{"tag": "old", "server": "2.2.2.2", "server_port": 8443,
        "tls": {"server_name": "cdn-a.solvane.test"}}]})"));
    bool done = false;
    // The lambda object is gone at the end of this statement while the coroutine is still
    // suspended. The controller and the flag are therefore parameters, which are copied into the
    // coroutine's frame; captures would be left dangling.
    [](AppDataController* target, bool* finished) -> QCoro::Task<> {
        co_await target->performCFOptimization();
        *finished = true;
    }(controller.get(), &done);
    // Guards the premise: had the run already ended, the preload below would replace nothing under
    // way and the test would prove nothing.
    ASSERT_FALSE(done) << "the run waits on its edge tests";
    preload(Json::parse(R"({"outbounds": [{"tag": "new", "server": "2.2.2.2", "server_port": 8443,
        "tls": {"server_name": "cdn-a.solvane.test"}}]})"));
    // The wait keeps the event loop turning, which the run needs to proceed. The limit is generous
    // because two searches happen before the flag is set.
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, 60000));
    EXPECT_TRUE(capture.linesOf(QStringLiteral("CFOptimization"))
                    .contains(QStringLiteral("Subscription replaced during optimization, running again")));
    // The configuration a connect starts the engine with is the new subscription's, with its edge.
    const Json optimized = Json::parse(controller->optimizedConfigJson().value_or(QString()).toStdString());
    // The tag tells the two subscriptions apart, since their nodes are otherwise the same: the
    // right address alone could also come from the old one.
    EXPECT_EQ(optimized["outbounds"][0]["tag"], "new");
    EXPECT_EQ(optimized["outbounds"][0]["server"], "127.0.1.9");
}

} // namespace
