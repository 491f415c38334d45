// The tunnel's life under faults, against the stand-in core: a logout at each step of a start, a start that
// lost its generation meeting a newer one, the core dying or going silent while connected and the tunnel
// coming back, recovery giving up, a wake from sleep noticed at once, and live node switches that fail or
// overlap.
#include "connection_fixture.h"

#include "infra/instance_registry.h"
#include "infra/secure_store.h"

#include <QFile>
#include <QTemporaryDir>

using namespace solvane;
using namespace std::chrono_literals;
using State = ConnectionController::State;

namespace {

// Upper limit in milliseconds for the waits below. qWaitFor returns as soon as its condition
// holds, so the full 30 seconds are spent only when a test is about to fail.
constexpr int kPatience = 30000;

class ConnectionLifecycleTest : public test::ConnectionFixture {
protected:
    // Starts a connect without waiting for it; `done` turns true once its coroutine has ended.
    void connectInBackground(bool* done) {
        // The lambda captures nothing and takes both pointers as parameters. Parameters are copied
        // into the coroutine's frame, while captures would die with the temporary lambda at the
        // end of this statement, before a suspended connect resumes. The caller's flag must
        // outlive the coroutine, and it stays false if connectTunnel throws.
        [](ConnectionController* connection, bool* finished) -> QCoro::Task<> {
            co_await connection->connectTunnel();
            *finished = true;
        }(&controller, done);
    }

    // Gives 0 when the service URL carries no port; expectNothingRunning reads that as "nothing to
    // check" and skips the control API.
    quint16 controlPort() const {
        return quint16(SingBoxServiceAdapter::getClashApiService().port().value_or(0));
    }

    // Nothing of the engine is left: status stopped, the local proxy's and the control API's ports free.
    void expectNothingRunning() {
        EXPECT_EQ(test::wait(SingBoxServiceAdapter::getStatus()), QStringLiteral("stopped"));
        EXPECT_TRUE(portFree(mixedPort)) << "the local proxy port is free";
        if (controlPort() != 0) {
            EXPECT_TRUE(portFree(controlPort())) << "the control API port is free";
        }
    }
};

TEST_F(ConnectionLifecycleTest, ALogoutAtEachStepOfAStartEndsWithNothingRunningAndNoFailureShown) {
    struct Step {
        const char* name;
        const char* faultName; // an environment fault of the stand-in core, or none
        const char* faultValue;
        const char* pending; // a pending node choice, or none
        QString reached;     // the log line that says the start is at this step; empty: at once
    };
    const Step steps[] = {
        // The first connect reads the control API's secret from the real keychain: the start waits there.
        {"secure-store read", nullptr, nullptr, nullptr, QString()},
        {"health check", "SOLVANE_ENGINE_CONTROL_API_DELAY_MS", "2000", nullptr,
         QStringLiteral("[SingBox Windows] Performing health check...")},
        // The node "失效" never answers its delay test, so the pending step waits for its time limit.
        {"pending choice", nullptr, nullptr, "失效", QStringLiteral("[Pending Outbound] Switching to: 失效")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Each round registers the environment with the adapter anew, and only afterwards may the
        // secure store be replaced, so the replacement is what this round's start finds.
        test::EngineEnvironment::unregisterFromAdapter();
        environment.registerForAdapter();
        // True for the first and the third step, as neither has an environment fault; the health
        // check step alone keeps the store it was given. The process id in the keychain name keeps
        // test processes running side by side apart.
        if (!step.faultName) {
            InstanceRegistry::global().remove<SecureStore>();
            InstanceRegistry::global().put<SecureStore>(std::make_shared<KeychainSecureStore>(
                QStringLiteral("SolvaneVPN-test-%1").arg(QCoreApplication::applicationPid())));
        }
        test::ScopedEnvironment faults;
        if (step.faultName)
            faults.set(step.faultName, QString::fromLatin1(step.faultValue));
        if (step.pending) {
            environment.preferences->setString(ConnectionController::pendingTagKey(),
                                               QString::fromUtf8(step.pending));
            environment.preferences->setString(ConnectionController::pendingCountryKey(),
                                               QStringLiteral("无效"));
        }
        prepareConfiguration();
        // Cleared before the start, so that a log line or notice left by an earlier round cannot
        // satisfy this round's wait or fail its last check.
        capture.clear();
        notices.clear();

        bool done = false;
        connectInBackground(&done);
        // A QCoro task runs at once up to its first suspension, so for the step with an empty log
        // line the start is already waiting when connectInBackground returns.
        if (!step.reached.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return capture.contains(step.reached); }, kPatience));
        }
        ASSERT_FALSE(done) << "the start is still under way";
        EXPECT_EQ(controller.state(), State::Connecting);

        test::wait(controller.shutdown());
        EXPECT_EQ(controller.state(), State::Disconnected);
        // The shutdown can return while the cancelled start is still suspended. The state is
        // therefore checked a second time after that coroutine has ended, since a late resume
        // could still overwrite Disconnected.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kPatience)) << "the cancelled start ends";
        EXPECT_EQ(controller.state(), State::Disconnected) << "the cancelled start changed nothing";
        expectNothingRunning();
        // The prefix means "start failed". A start ended by a logout is a cancellation, so the
        // user must not see it reported as an error.
        EXPECT_FALSE(noticeStartsWith(QStringLiteral("启动失败")))
            << capture.lines().join('\n').toStdString();
        environment.preferences->remove(ConnectionController::pendingTagKey());
        environment.preferences->remove(ConnectionController::pendingCountryKey());
    }
}

TEST_F(ConnectionLifecycleTest, AStopRefusedAtLogoutStaysAFailureAndTheNextShutdownStopsTheEngine) {
    prepareConfiguration();
    ASSERT_TRUE(test::wait(controller.connectTunnel()));
    {
        // The fault is confined to this block: the first shutdown meets the refusal, and the one
        // after the block runs without it.
        test::ScopedEnvironment faults;
        faults.set("SOLVANE_ENGINE_FAIL_STOP", QStringLiteral("1"));
        test::wait(controller.shutdown());
    }
    EXPECT_EQ(controller.state(), State::Failed);
    EXPECT_TRUE(controller.failureReason().startsWith(QStringLiteral("停止失败：")))
        << controller.failureReason().toStdString();
    // The occupied proxy port is the evidence that Failed is the truthful state here; Disconnected
    // would hide an engine that is still running.
    EXPECT_FALSE(portFree(mixedPort)) << "the engine still runs, and the state says so";

    // This shutdown begins in Failed, not in Connected. It must still stop the engine instead of
    // treating the failed state as having nothing left to stop.
    test::wait(controller.shutdown(2s)); // as a quit does
    EXPECT_EQ(controller.state(), State::Disconnected);
    expectNothingRunning();
}

TEST_F(ConnectionLifecycleTest, AStartCancelledByAStopCannotTouchTheStartAfterIt) {
    prepareConfiguration();
    bool first = false;
    {
        // Only the first start is to be slow. Waiting for the health check line inside the block
        // keeps the delay set until that start has got there, and leaving the block ends it before
        // the second connect.
        test::ScopedEnvironment faults;
        faults.set("SOLVANE_ENGINE_CONTROL_API_DELAY_MS", QStringLiteral("1500"));
        connectInBackground(&first);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return capture.contains(QStringLiteral("[SingBox Windows] Performing health check...")); },
            kPatience));
    }
    test::wait(controller.shutdown());
    // The next connect begins while the first one has not yet noticed that it was cancelled.
    bool second = false;
    connectInBackground(&second);
    // Both coroutines must have ended before the state is judged. If the cancelled start still
    // wrote its own outcome on resuming, the state would no longer be Connected, or a failure
    // notice would have appeared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, kPatience));
    EXPECT_EQ(controller.state(), State::Connected);
    EXPECT_EQ(test::wait(SingBoxServiceAdapter::getStatus()), QStringLiteral("running"));
    EXPECT_TRUE(trafficFlows());
    EXPECT_FALSE(noticeStartsWith(QStringLiteral("启动失败")));
}

TEST_F(ConnectionLifecycleTest, AnEngineLostWhileConnectedIsRestartedAndTrafficFlowsAgain) {
    const char* faults[] = {"stop_service", "silence_api"};
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        prepareConfiguration();
        ASSERT_TRUE(test::wait(controller.connectTunnel()));
        ASSERT_TRUE(trafficFlows());
        capture.clear();
        // States are recorded from the signal, not polled, so a short-lived one cannot slip by.
        // The exact comparison below also fails on a repeated state or an extra one between
        // Reconnecting and Connected.
        QList<State> seen;
        const auto watch = QObject::connect(&controller, &ConnectionController::stateChanged,
                                            [&] { seen.append(controller.state()); });

        injectFault(fault);
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.contains(State::Reconnecting); }, kPatience))
            << capture.lines().join('\n').toStdString();
        ASSERT_TRUE(waitForState(State::Connected)) << capture.lines().join('\n').toStdString();
        // The lambda holds a reference to the list of this round, so it is detached before the
        // list goes out of scope; this also keeps the coming disconnect out of the recorded
        // sequence.
        QObject::disconnect(watch);
        EXPECT_EQ(seen, (QList<State>{State::Reconnecting, State::Connected}));
        EXPECT_TRUE(capture.contains(QStringLiteral("[Connection] Engine restarted, tunnel restored")));
        EXPECT_TRUE(trafficFlows()) << "traffic flows through the local proxy again";
        test::wait(controller.disconnectTunnel());
        EXPECT_EQ(controller.state(), State::Disconnected);
    }
}

TEST_F(ConnectionLifecycleTest, TheRestoredEngineKeepsTheChosenNode) {
    prepareConfiguration();
    ASSERT_TRUE(test::wait(controller.connectTunnel()));
    // The last argument, "直连", is the tag that the engine is later expected to report as its
    // current node.
    const VpnServer direct(QStringLiteral("JP"), QStringLiteral("本地直连"), QStringLiteral("127.0.0.1"),
                           false, 1, {}, QStringLiteral("直连"));
    EXPECT_EQ(test::wait(controller.chooseNode(direct)), ConnectionController::Choice::Switched);
    injectFault("stop_service");
    // The wait for Reconnecting has to come first. Right after the fault the state is still the
    // old Connected, and waiting for Connected alone would pass before any recovery had begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.state() == State::Reconnecting; }, kPatience));
    ASSERT_TRUE(waitForState(State::Connected));
    // The engine itself is asked which node is in use, because a restarted engine could have gone
    // back to another one while the controller still remembered the choice.
    controlApi("GET", QStringLiteral("/proxies/%E8%8A%82%E7%82%B9%E9%80%89%E6%8B%A9"));
    EXPECT_NE(lastBody.indexOf("\"now\":\"直连\""), -1) << lastBody.toStdString();
}

TEST_F(ConnectionLifecycleTest, FiveFailedRestartsEndInFailedWithTheConnectButtonReady) {
    QTemporaryDir folder;
    const QString refuse = folder.filePath(QStringLiteral("refuse-starts"));
    test::ScopedEnvironment faults;
    // The variable only names a file. As long as that file does not exist starts succeed, which
    // lets the first connect through; creating it later turns the fault on without touching the
    // environment again.
    faults.set("SOLVANE_ENGINE_FAIL_START_FILE", refuse);
    prepareConfiguration();
    ASSERT_TRUE(test::wait(controller.connectTunnel()));

    QFile(refuse).open(QIODevice::WriteOnly); // from now on every start fails
    injectFault("stop_service");
    // Twice the usual patience, since this one wait spans all five restart attempts.
    ASSERT_TRUE(waitForState(State::Failed, 2 * kPatience)) << capture.lines().join('\n').toStdString();
    EXPECT_EQ(capture.lines().filter(QStringLiteral("[Connection] Restarting the engine (attempt ")).size(),
              5);
    EXPECT_TRUE(controller.failureReason().startsWith(QStringLiteral("连接已断开，自动重连失败：")))
        << controller.failureReason().toStdString();
    EXPECT_TRUE(noticeStartsWith(QStringLiteral("连接已断开，自动重连失败：")));
    EXPECT_FALSE(controller.isBusy());
    expectNothingRunning();

    QFile::remove(refuse);
    EXPECT_TRUE(test::wait(controller.connectTunnel())) << "the connect button works again";
}

// A monitor that says when it was asked to begin watching.
class StartedMonitor final : public NetworkMonitor {
public:
    void start() override { ++starts; }
    int starts = 0;
};

TEST_F(ConnectionLifecycleTest, AWakeFromSleepChecksTheEngineAtOnceAndRecovers) {
    timing.healthInterval = std::chrono::hours(1); // no periodic check would notice in time
    const auto started = std::make_shared<StartedMonitor>();
    monitor = started;
    ConnectionController watched{appData, environment.preferences, timing, monitor};
    prepareConfiguration();
    EXPECT_EQ(started->starts, 0) << "nothing is watched before a tunnel runs";
    ASSERT_TRUE(test::wait(watched.connectTunnel()));
    EXPECT_GE(started->starts, 1);

    injectFault("close_proxy");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !trafficFlows(); }, kPatience));
    EXPECT_EQ(watched.state(), State::Connected) << "nothing else noticed the closed proxy";
    emit monitor->changed(QStringLiteral("resumed from sleep"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched.state() == State::Reconnecting; }, kPatience));
    EXPECT_TRUE(capture.contains(QStringLiteral(
        "[Connection] Engine lost (resumed from sleep): the local proxy refuses connections")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched.state() == State::Connected; }, kPatience));
    EXPECT_TRUE(trafficFlows());
    test::wait(watched.shutdown());
}

TEST_F(ConnectionLifecycleTest, AFailedSwitchKeepsTheRunningNodeAndOverlappingSwitchesAreRefused) {
    prepareConfiguration();
    ASSERT_TRUE(test::wait(controller.connectTunnel()));
    const VpnServer direct(QStringLiteral("JP"), QStringLiteral("本地直连"), QStringLiteral("127.0.0.1"),
                           false, 1, {}, QStringLiteral("直连"));
    const VpnServer missing(QStringLiteral("XX"), QStringLiteral("不存在"), QStringLiteral("N/A"), false, 2,
                            {}, QStringLiteral("不存在"));
    EXPECT_EQ(test::wait(controller.chooseNode(direct)), ConnectionController::Choice::Switched);
    // A failed switch must leave two things intact: the engine stays on the node chosen before,
    // and the switching flag is cleared again. Were the flag left set, later choices would be
    // refused as overlapping.
    EXPECT_THROW(test::wait(controller.chooseNode(missing)), std::exception);
    controlApi("GET", QStringLiteral("/proxies/%E8%8A%82%E7%82%B9%E9%80%89%E6%8B%A9"));
    EXPECT_NE(lastBody.indexOf("\"now\":\"直连\""), -1) << lastBody.toStdString();
    EXPECT_FALSE(controller.isSwitching());

    // The task is kept, not awaited, so the first switch is under way when the second is asked
    // for. The exact exception type matters below: the missing node would throw anyway, but only
    // SwitchInProgress shows that the overlap was the reason.
    auto first = controller.chooseNode(direct);
    EXPECT_TRUE(controller.isSwitching());
    EXPECT_THROW(test::wait(controller.chooseNode(missing)), ConnectionController::SwitchInProgress);
    EXPECT_EQ(test::wait(std::move(first)), ConnectionController::Choice::Switched);

    // Disconnected, a choice is kept for the next connect instead.
    test::wait(controller.disconnectTunnel());
    EXPECT_EQ(test::wait(controller.chooseNode(direct)), ConnectionController::Choice::Stored);
    EXPECT_EQ(environment.preferences->getString(ConnectionController::pendingTagKey()),
              QStringLiteral("直连"));
}

} // namespace
