// ConnectionController over the real service adapter and the stand-in core: one start for two quick
// presses, the missing configuration, the node choice made while disconnected, a stop the core refuses, the
// elapsed counter and the engine stopped on the way out.
#include "connection_fixture.h"

#include <QSignalSpy>

#include <nlohmann/json.hpp>

using namespace solvane;
using namespace std::chrono_literals;

namespace {

constexpr int kPatience = 30000;

class ConnectionControllerTest : public test::ConnectionFixture {
protected:
    // The outbound the selector group uses now, read from the control API.
    QString selectedOutbound() {
        // The group's name is not ASCII, so it stands percent-encoded in the path.
        controlApi("GET", QStringLiteral("/proxies/%E8%8A%82%E7%82%B9%E9%80%89%E6%8B%A9"));
        // Parsing with exceptions off turns a bad or empty body into a discarded value, which is
        // not an object. The result is then an empty string, and the caller's comparison fails
        // instead of the test aborting.
        const auto body = nlohmann::json::parse(lastBody.toStdString(), nullptr, false);
        return body.is_object() && body.contains("now")
                   ? QString::fromStdString(body["now"].get<std::string>())
                   : QString();
    }
};

TEST_F(ConnectionControllerTest, TwoQuickPressesStartTheEngineOnceAndTheCounterRuns) {
    prepareConfiguration();
    QSignalSpy busy(&controller, &ConnectionController::busyChanged);
    // The flag is already up when this call returns, before the engine runs. That is what makes
    // the second press do nothing instead of starting again or stopping.
    controller.toggleConnection();
    EXPECT_TRUE(controller.isBusy());
    controller.toggleConnection();
    ASSERT_TRUE(QTest::qWaitFor([this] { return controller.isConnected(); }, kPatience));
    EXPECT_FALSE(controller.isBusy());
    // One start line from each of the two log sources shows that the second press reached neither
    // the controller's start path nor the service.
    EXPECT_EQ(capture.linesOf(QStringLiteral("RootShell"))
                  .count(QStringLiteral("Starting service in background...")),
              1);
    EXPECT_EQ(capture.linesOf(QStringLiteral("SingBox Windows")).count(QStringLiteral("Starting service...")),
              1);
    EXPECT_EQ(test::wait(SingBoxServiceAdapter::getStatus()), QStringLiteral("running"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return controller.elapsedSeconds() >= 2; }, kPatience));

    // The same button stops the tunnel once it is connected and no longer busy.
    controller.toggleConnection();
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return !controller.isConnected() && !controller.isBusy(); }, kPatience));
    EXPECT_EQ(controller.elapsedSeconds(), 0);
    EXPECT_EQ(test::wait(SingBoxServiceAdapter::getStatus()), QStringLiteral("stopped"));
    // A normal start and stop shows the user nothing; notices are kept for errors and node
    // changes.
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(ConnectionControllerTest, WithoutAPreparedConfigurationNothingStartsAndTheUserIsTold) {
    // A configuration that was never set and one that is set but empty must be treated alike.
    for (const std::optional<QString>& prepared :
         {std::optional<QString>(), std::optional<QString>(QString())}) {
        // Cleared on each round so that the count of one below belongs to this round alone.
        notices.clear();
        appData.setOptimizedConfigJson(prepared);
        EXPECT_FALSE(test::wait(controller.connectTunnel()));
        EXPECT_FALSE(controller.isConnected());
        EXPECT_FALSE(controller.isBusy());
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.front().text, QStringLiteral("配置不可用，请先加载"));
        EXPECT_EQ(notices.front().durationMs, 4000);
    }
    // The refusal comes before a service is created, so there is nothing to stop or tidy up
    // afterwards.
    EXPECT_FALSE(capture.contains(QStringLiteral("[SingBox Windows] Creating service...")));
}

TEST_F(ConnectionControllerTest, AChoiceMadeWhileDisconnectedIsAppliedAfterTheStartAndForgotten) {
    prepareConfiguration();
    // The tag says which outbound to select and the country is the label for the notice. This
    // outbound can be selected but fails its delay test: the switch stands, nothing is announced
    // and both keys are still removed, so the choice is not applied again at the next start.
    environment.preferences->setString(ConnectionController::pendingTagKey(), QStringLiteral("失效"));
    environment.preferences->setString(ConnectionController::pendingCountryKey(), QStringLiteral("无效节点"));
    ASSERT_TRUE(test::wait(controller.connectTunnel()));
    EXPECT_EQ(selectedOutbound(), QStringLiteral("失效"));
    EXPECT_TRUE(notices.isEmpty()) << "a failed delay test shows nothing";
    EXPECT_FALSE(environment.preferences->contains(ConnectionController::pendingTagKey()));
    EXPECT_FALSE(environment.preferences->contains(ConnectionController::pendingCountryKey()));
    // The next choice has to be stored while disconnected, since this test is about applying it
    // during a start.
    test::wait(controller.disconnectTunnel());

    environment.preferences->setString(ConnectionController::pendingTagKey(), QStringLiteral("直连"));
    environment.preferences->setString(ConnectionController::pendingCountryKey(), QStringLiteral("本地"));
    ASSERT_TRUE(test::wait(controller.connectTunnel()));
    EXPECT_EQ(selectedOutbound(), QStringLiteral("直连"));
    ASSERT_EQ(notices.size(), 1);
    // The notice shows the stored label, not the outbound's tag. Only the beginning is compared
    // because the measured delay varies.
    EXPECT_TRUE(notices.front().text.startsWith(QStringLiteral("已切换至 本地 (延迟: ")))
        << notices.front().text.toStdString();
    EXPECT_EQ(notices.front().durationMs, 2000);
    EXPECT_EQ(notices.front().tone, ConnectionController::Tone::Success);
    EXPECT_TRUE(capture.contains(QStringLiteral("[Pending Outbound] Applied and cleared pending selection")));
    EXPECT_FALSE(environment.preferences->contains(ConnectionController::pendingTagKey()));
}

TEST_F(ConnectionControllerTest, AStopTheCoreRefusesKeepsTheTunnelConnectedAndCounting) {
    prepareConfiguration();
    ASSERT_TRUE(test::wait(controller.connectTunnel()));
    // The counter must be past zero before the failed stop, or a reset to 0 could not be told from
    // a counter that went on.
    ASSERT_TRUE(QTest::qWaitFor([this] { return controller.elapsedSeconds() >= 2; }, kPatience));
    {
        // The fault lasts for this block only, so the stop at the end of the test and the one in
        // TearDown can succeed.
        test::ScopedEnvironment faults;
        faults.set("SOLVANE_ENGINE_FAIL_STOP", QStringLiteral("1"));
        // disconnectTunnel() returns whether the tunnel is still connected afterwards: true here
        // because the core refused, false at the end of the test.
        EXPECT_TRUE(test::wait(controller.disconnectTunnel()));
    }
    EXPECT_GE(controller.elapsedSeconds(), 2) << "the counter goes on from where it was";
    EXPECT_TRUE(controller.isConnected());
    EXPECT_FALSE(controller.isBusy());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.front().text.startsWith(QStringLiteral("停止失败：SingBoxException(STOP_FAILED)")))
        << notices.front().text.toStdString();
    // A value that merely stayed put would pass the check above, so the counter must also be seen
    // to rise.
    const int before = controller.elapsedSeconds();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.elapsedSeconds() > before; }, kPatience));
    EXPECT_FALSE(test::wait(controller.disconnectTunnel()));
}

TEST_F(ConnectionControllerTest, AFailedStartClearsTheFlagsAndNamesTheError) {
    // The text is not empty, so it passes the check for a prepared configuration and fails only in
    // the start itself, because outbounds is a number instead of a list.
    appData.setOptimizedConfigJson(QStringLiteral("{\"outbounds\": 7}"));
    EXPECT_FALSE(test::wait(controller.connectTunnel()));
    EXPECT_FALSE(controller.isConnected());
    EXPECT_FALSE(controller.isBusy());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.front().text.startsWith(QStringLiteral("启动失败：")))
        << notices.front().text.toStdString();
    EXPECT_EQ(controller.state(), ConnectionController::State::Failed);
    // The reason outlives the notice, so it can still be shown later. A successful start clears
    // it.
    EXPECT_EQ(controller.failureReason(), notices.front().text);

    // From Failed the connect button works again.
    prepareConfiguration();
    // Failed must not be a dead end: the same controller connects as soon as it has a usable
    // configuration.
    EXPECT_TRUE(test::wait(controller.connectTunnel()));
    EXPECT_EQ(controller.state(), ConnectionController::State::Connected);
    EXPECT_TRUE(controller.failureReason().isEmpty());
}

// The node's display name and its outbound tag differ on purpose: the notice uses the name, while
// the log line for a failure uses the tag.
TEST_F(ConnectionControllerTest, TheChosenNodesLatencyIsAnnouncedAtHalfTheMeasuredDelay) {
    prepareConfiguration();
    ASSERT_TRUE(test::wait(controller.connectTunnel()));
    const VpnServer node(QStringLiteral("JP"), QStringLiteral("本地直连"), QStringLiteral("127.0.0.1"), false,
                         1, {}, QStringLiteral("直连"));
    test::wait(controller.testSelectedNodeLatency(node));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.front().text.startsWith(QStringLiteral("本地直连 延迟: ")))
        << notices.front().text.toStdString();
    EXPECT_EQ(notices.front().tone, ConnectionController::Tone::Success);

    // Dropped so that the check for silence below sees only what the failing node causes.
    notices.clear();
    // A failed test is written to the log but not shown to the user, just as after a start with a
    // stored choice.
    test::wait(controller.testSelectedNodeLatency(VpnServer(QStringLiteral("XX"), QStringLiteral("坏节点"),
                                                            QStringLiteral("N/A"), false, 2, {},
                                                            QStringLiteral("失效"))));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(capture.contains(QStringLiteral("[Node Latency Test] 失效 test failed or timed out")));
}

TEST_F(ConnectionControllerTest, ShutdownStopsARunningEngineAndFreesItsPorts) {
    prepareConfiguration();
    ASSERT_TRUE(test::wait(controller.connectTunnel()));
    // Waiting for the returned result matters: the status and the port are checked right after it,
    // with no further polling.
    test::wait(controller.shutdown());
    EXPECT_FALSE(controller.isConnected());
    EXPECT_EQ(controller.elapsedSeconds(), 0);
    EXPECT_EQ(test::wait(SingBoxServiceAdapter::getStatus()), QStringLiteral("stopped"));
    // Binding the port proves that the engine has let go of it, which the reported status alone
    // would not.
    QTcpServer reuse;
    EXPECT_TRUE(reuse.listen(QHostAddress::LocalHost, mixedPort)) << "the local proxy port is free again";
}

// The engine goes on running with the configuration it was started with, although the prepared one
// has since been dropped. Optimising now must leave both the tunnel and the new subscription data
// alone.
TEST_F(ConnectionControllerTest, AnEdgeOptimisationWhileTheTunnelRunsTestsNothing) {
    prepareConfiguration();
    ASSERT_TRUE(test::wait(controller.connectTunnel()));
    gateway->answerJson(R"({"subscribe": {"type": "singbox", "data": {"outbounds": [
        {"tag": "cdn", "type": "vless", "server": "2.2.2.2", "server_port": 443,
         "tls": {"server_name": "cdn-a.solvane.test"}}]}}})");
    test::wait(appData.preloadAll());
    // Loading a new subscription discards the configuration prepared at the start of the test. The
    // same check after the optimisation therefore shows that none was built.
    ASSERT_FALSE(appData.optimizedConfigJson().has_value());

    test::wait(appData.performCFOptimization());
    EXPECT_TRUE(
        capture.contains(QStringLiteral("[CFOptimization] SingBox is running, skip to avoid reload/reset")));
    EXPECT_FALSE(capture.contains(QStringLiteral("[CF IP Optimizer]")));
    EXPECT_FALSE(appData.optimizedConfigJson().has_value());
    // The server address is still the one from the subscription, so no other edge address was
    // written into it.
    EXPECT_EQ((*appData.subscribeData())["outbounds"][0]["server"], "2.2.2.2");
}

TEST(ConnectionControllerTexts, OutboundTagsAndDisplayedDelays) {
    // The automatic choice maps to a fixed group tag. For other nodes an explicit tag wins over
    // the name, and a node without a tag falls back to its name.
    EXPECT_EQ(ConnectionController::outboundTagOf(VpnServer::smartChoice()), QStringLiteral("自动选择"));
    EXPECT_EQ(ConnectionController::outboundTagOf(VpnServer(QStringLiteral("HK"), QStringLiteral("香港 01"),
                                                            QStringLiteral("a"), false, 1, {},
                                                            QStringLiteral("hk-1"))),
              QStringLiteral("hk-1"));
    EXPECT_EQ(ConnectionController::outboundTagOf(
                  VpnServer(QStringLiteral("HK"), QStringLiteral("香港 01"), QStringLiteral("a"))),
              QStringLiteral("香港 01"));
    // Pairs of measured and displayed delay. The display is half the measured value rounded up:
    // 101 gives 50.5 and shows 51, and 1 shows 1 rather than 0.
    const std::pair<qint64, qint64> delays[] = {{101, 51}, {100, 50}, {1, 1}, {3, 2}, {2, 1}};
    for (const auto& [measured, shown] : delays)
        EXPECT_EQ(ConnectionController::displayedDelay(measured), shown) << measured;
}

} // namespace
