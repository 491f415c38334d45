// SingBoxPlatformWindows driving the stand-in core library: loading, setup, the service lifecycle, the
// control API's health check and traffic stream, node selection with its library fallback, delay tests; and
// the VPN guard beside the program's own running engine.
#include "engine_control/singbox_platform_windows.h"

#include "engine_control/singbox_exception.h"
#include "engine_control/singbox_service_adapter.h"
#include "engine_control/vpn_guard.h"
#include "engine_environment.h"
#include "infra/instance_registry.h"
#include "infra/log.h"
#include "scripted_http_server.h"
#include "support/wait.h"

#include <QDir>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace solvane;
using namespace std::chrono_literals;
using solvane::test::EngineEnvironment;
using solvane::test::ScriptedHttpServer;

namespace {

// Drives the platform class against a core library installed into a per-test environment, judging
// it by captured log lines, thrown error codes and real loopback sockets. The first fixture picks
// ports, builds the configuration and collects the log; its tests create the platform themselves,
// once timings, fault variables and stored settings are in place. The order they rely on is
// initConfig, start, stop, and stopping a running service drops it, so another initConfig is
// needed before the next start. Operations are run to their end with test::wait, or launched
// without waiting when two must overlap. The last fixture goes through the static service adapter
// and sets the engine beside the VPN guard.
constexpr int kPatience = 30000; // ms to wait for an asynchronous outcome
const QString kTag = QStringLiteral("SingBox Windows");

// A loopback server that sends back every byte it receives.
class EchoServer {
public:
    // No port is passed to listen, so the system picks a free one and callers read it from
    // server.serverPort().
    EchoServer() {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // Takes every queued connection, so clients that arrive together are all wired up. The
            // sockets are children of the server and go away with it, so the bare pointers need no
            // other owner.
            while (QTcpSocket* socket = server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead,
                                 [socket] { socket->write(socket->readAll()); });
        });
    }
    QTcpServer server;
};

// A TCP tunnel to 127.0.0.1:`targetPort` opened with HTTP CONNECT through the engine's mixed inbound.
std::unique_ptr<QTcpSocket> openTunnel(quint16 mixedPort, quint16 targetPort) {
    // The result is null when the connection fails, the wait runs out or the answer is not a 200.
    // Otherwise the socket is positioned just after the response head, ready for tunnelled bytes.
    auto socket = std::make_unique<QTcpSocket>();
    // The CONNECT request is written by hand, so Qt must not route this socket through an
    // application-wide proxy as well.
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->connectToHost(QHostAddress::LocalHost, mixedPort);
    if (!socket->waitForConnected(kPatience))
        return nullptr;
    socket->write(QStringLiteral("CONNECT 127.0.0.1:%1 HTTP/1.1\r\nHost: 127.0.0.1:%1\r\n\r\n")
                      .arg(targetPort)
                      .toUtf8());
    QByteArray head;
    const bool answered = QTest::qWaitFor(
        [&] {
            // One byte per poll stops the reading exactly at the blank line. A larger read could
            // swallow tunnelled bytes that belong to the caller.
            head += socket->read(1);
            return head.endsWith("\r\n\r\n") || socket->state() != QAbstractSocket::ConnectedState;
        },
        kPatience);
    // A peer that closes early also ends the wait with answered set to true, so the status in the
    // head has to decide.
    if (!answered || !head.contains(" 200"))
        return nullptr;
    return socket;
}

class SingBoxPlatformTest : public testing::Test {
protected:
    // The mixed port must be chosen before the configuration text, which is built around it.
    // deadPort already has its value from its member initializer.
    void SetUp() override {
        environment.installLibrary();
        mixedPort = test::freePort();
        config = test::engineConfig(mixedPort, deadPort);
    }

    void TearDown() override {
        // Destroying the platform first lets anything it logs on the way out be part of the text
        // searched for the secret. A test that never stored a secret skips the search, because the
        // read then yields no value.
        platform.reset();
        if (const auto secret = test::wait(environment.secureStore->read(ClashApiService::secretKey()))) {
            EXPECT_FALSE(capture.contains(*secret)) << "the control API secret reached the log";
        }
    }

    // SetUp leaves this call to the tests, because several of them first change the timing, the
    // environment variables or the stored preferences.
    void makePlatform(ClashApiTiming timing = EngineEnvironment::fastTiming()) {
        platform = std::make_unique<SingBoxPlatformWindows>(environment.clashApi(timing));
    }

    QStringList platformLines() const { return capture.linesOf(kTag); }

    QString status() { return test::wait(platform->status()); }

    // Takes a callable rather than a task, so an exception thrown while the task is being created
    // is caught too. Exceptions of other types pass through and fail the test.
    template <class Operation> SingBoxException failureOf(Operation operation) {
        try {
            test::wait(operation());
        } catch (const SingBoxException& e) {
            return e;
        }
        // The failure is recorded without leaving the function, since fatal assertions cannot be
        // used where a value is returned. The blank exception lets the caller's comparisons run
        // on.
        ADD_FAILURE() << "expected a SingBoxException";
        return SingBoxException(QString(), QString());
    }

    // GET on the engine's control API with the program's secret.
    nlohmann::json controlGet(const QString& path) {
        // Call this only after initConfig, which gives the control API its port; the port is
        // dereferenced here.
        QNetworkAccessManager network;
        network.setProxy(QNetworkProxy::NoProxy);
        const auto secret = test::wait(environment.secureStore->read(ClashApiService::secretKey()));
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(*platform->clashApiService().port()).arg(path)));
        request.setRawHeader("Authorization", "Bearer " + secret.value_or(QString()).toUtf8());
        QNetworkReply* reply = network.get(request);
        EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, kPatience));
        const auto body = reply->readAll().toStdString();
        delete reply;
        // With exceptions turned off in the parser, a body that is not JSON yields a discarded
        // value instead of a throw.
        return nlohmann::json::parse(body, nullptr, false);
    }

    EngineEnvironment environment;
    LogCapture capture;
    quint16 deadPort = test::freePort(); // where no SOCKS server listens
    quint16 mixedPort = 0;
    QString config;
    // Declared after the environment and the log capture, so it is destroyed before them even if
    // TearDown did not reset it.
    std::unique_ptr<SingBoxPlatformWindows> platform;
};

TEST_F(SingBoxPlatformTest, WithoutAServiceStartFailsAndStopAndCloseDoNothing) {
    makePlatform();
    const SingBoxException error = failureOf([&] { return platform->start(); });
    EXPECT_EQ(error.code(), QStringLiteral("NO_SERVICE"));
    EXPECT_EQ(error.message(), QStringLiteral("No service to start. Call initConfig first."));
    // Unlike start, these two count a missing service as success, so a caller may clean up without
    // asking for the state first.
    test::wait(platform->stop());
    test::wait(platform->close());
    EXPECT_EQ(status(), QStringLiteral("stopped"));
    // Loading the library logs a line, so an empty log also shows that none of these calls loaded
    // it.
    EXPECT_TRUE(capture.lines().isEmpty()) << capture.lines().join('\n').toStdString();
}

TEST_F(SingBoxPlatformTest, FirstLoadWithoutTheLibraryFailsWithInitFailedAndALaterInitConfigLoadsIt) {
    // Once the core is loaded in the process, removing its file no longer produces a first-load
    // failure.
    if (test::coreLoaded())
        GTEST_SKIP() << "needs a process that has not loaded the core yet (it has a test entry of its own)";
    // SetUp has just installed this file; taking it away again makes the load fail.
    QFile::remove(QDir(environment.appDir()).filePath(QStringLiteral("lib/libbox-amd64.so")));
    makePlatform();
    const SingBoxException error = failureOf([&] { return platform->initConfig(config); });
    EXPECT_EQ(error.code(), QStringLiteral("INIT_FAILED"));
    EXPECT_EQ(error.message(),
              QStringLiteral("Failed to initialize sing-box Windows bindings: Could not load "
                             "libbox-amd64.so. Make sure the DLL is in the application "
                             "directory or system PATH."));
    // The same platform object is used again, so a failed load must not be remembered as final:
    // with the file back, the next initConfig has to try once more.
    environment.installLibrary();
    test::wait(platform->initConfig(config));
    EXPECT_TRUE(platformLines().contains(QStringLiteral("FFI bindings loaded successfully")));
}

TEST_F(SingBoxPlatformTest, FirstLoadOfALibraryWithoutTheExportsFailsWithInitFailed) {
    if (test::coreLoaded())
        GTEST_SKIP() << "needs a process that has not loaded the core yet (it has a test entry of its own)";
    // Replaces the core with another library, so the failure comes from looking up the functions
    // and not from a missing file.
    environment.installLibrary(QStringLiteral("lib"), QStringLiteral(SOLVANE_OTHER_LIBRARY_PATH));
    makePlatform();
    const SingBoxException error = failureOf([&] { return platform->initConfig(config); });
    EXPECT_EQ(error.code(), QStringLiteral("INIT_FAILED"));
    EXPECT_TRUE(
        error.message().startsWith(QStringLiteral("Failed to initialize sing-box Windows bindings: ")));
    // The name of the missing export in the message tells this failure apart from a library that
    // could not be opened.
    EXPECT_TRUE(error.message().contains(QStringLiteral("LibboxSetup"))) << error.message().toStdString();
}

TEST_F(SingBoxPlatformTest, InitConfigLoadsSetsUpAndCreatesAServiceThatIsNotStarted) {
    makePlatform();
    test::wait(platform->initConfig(config));

    const QString base =
        QDir::toNativeSeparators(QDir(environment.localAppData()).filePath(QStringLiteral("sing-box")));
    const int port = *platform->clashApiService().port();
    // The logged length is that of the modified text, so the test modifies the configuration again
    // to learn it. This needs modifyConfig to give the same size on each call. The size is counted
    // in UTF-8 bytes: a name such as 节点选择 counts as 12, not as 4 characters.
    const QString modified = platform->clashApiService().modifyConfig(config);
    const QStringList lines = platformLines();
    // The eleven lines are the load line, the version, the block of eight compared below and the
    // handle line. The fatal check keeps the indexing that follows within range.
    ASSERT_EQ(lines.size(), 11) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("FFI bindings loaded successfully"));
    // The prefix is 9 characters long, so a size above 9 means that some version text follows it.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Version: ")) && lines[1].size() > 9);
    EXPECT_EQ(
        lines.mid(2, 8),
        (QStringList{QStringLiteral("Setup completed"), QStringLiteral("  Base: ") + base,
                     QStringLiteral("  Working: ") + base + QDir::separator() + QStringLiteral("working"),
                     QStringLiteral("  Temp: ") + base + QDir::separator() + QStringLiteral("temp"),
                     QStringLiteral("Clash API initialized: port=%1").arg(port),
                     QStringLiteral("Config modified with Clash API settings"),
                     QStringLiteral("Creating service..."),
                     QStringLiteral("Config length: %1 bytes").arg(modified.toUtf8().size())}));
    // The handle differs from run to run, so only its form is checked: 0x followed by at least one
    // lowercase hex digit.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Service created successfully, handle: 0x[0-9a-f]+$"))
                    .match(lines[10])
                    .hasMatch())
        << lines[10].toStdString();
    // The log only states the paths; this confirms that setup really created the three folders.
    for (const QString& folder : {base, platform->workingPath(), platform->tempPath()})
        EXPECT_TRUE(QDir(folder).exists()) << folder.toStdString();
    EXPECT_EQ(status(), QStringLiteral("stopped"));

    // Created but never started: stop keeps the handle, so the service can still be started.
    capture.clear();
    test::wait(platform->stop());
    EXPECT_EQ(platformLines(), QStringList{QStringLiteral("Service already stopped")});
    test::wait(platform->start());
    EXPECT_EQ(status(), QStringLiteral("running"));
}

TEST_F(SingBoxPlatformTest, InitConfigTwiceWithoutStartDropsTheFirstHandle) {
    makePlatform();
    test::wait(platform->initConfig(config));
    capture.clear();
    test::wait(platform->initConfig(config));
    const QStringList lines = platformLines();
    // Only six lines, with no loading, setup or control API line among them: a second initConfig
    // on the same platform repeats only the configuration and service steps.
    ASSERT_EQ(lines.size(), 6) << lines.join('\n').toStdString();
    // The fifth line holds the configuration length, which the previous test checks. Here it
    // stands in the expected list as itself, so only its place is taken up.
    EXPECT_EQ(lines.mid(0, 5), (QStringList{QStringLiteral("Config modified with Clash API settings"),
                                            QStringLiteral("Reload requested, recreating service..."),
                                            QStringLiteral("Service handle destroyed (was not running)"),
                                            QStringLiteral("Creating service..."), lines[4]}));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("Service created successfully, handle: ")));
    test::wait(platform->start());
    EXPECT_EQ(status(), QStringLiteral("running"));
}

TEST_F(SingBoxPlatformTest, StartChecksHealthAndMonitorsTrafficAndStopDropsTheService) {
    makePlatform();
    test::wait(platform->initConfig(config));
    // Drops the lines from initConfig, so the exact comparison below sees start alone.
    capture.clear();
    test::wait(platform->start());
    // The order matters: the service counts as started before the health check, and traffic
    // monitoring begins only once that check is over.
    EXPECT_EQ(
        platformLines(),
        (QStringList{QStringLiteral("Starting service..."), QStringLiteral("Service started successfully"),
                     QStringLiteral("Performing health check..."), QStringLiteral("Health check passed"),
                     QStringLiteral("Traffic monitoring started")}));
    // A single OK line shows that the check stopped at its first success.
    EXPECT_EQ(capture.linesOf(QStringLiteral("ClashAPI"))
                  .filter(QStringLiteral("Health check OK: version="))
                  .size(),
              1);
    EXPECT_EQ(status(), QStringLiteral("running"));

    capture.clear();
    // Starting a running service succeeds without touching the core; the one log line is all it
    // does.
    test::wait(platform->start());
    EXPECT_EQ(platformLines(), QStringList{QStringLiteral("Service already running")});

    capture.clear();
    test::wait(platform->stop());
    EXPECT_EQ(platformLines(), QStringList{QStringLiteral(
                                   "Service stopped and handle destroyed (TUN closed, routes cleared)")});
    EXPECT_TRUE(capture.contains(QStringLiteral("[ClashAPI] Traffic monitoring stopped")));
    EXPECT_EQ(status(), QStringLiteral("stopped"));
    // Stopping a service that ran destroys its handle, so a new initConfig is needed. Stopping one
    // that was never started keeps the handle, as the InitConfigLoadsSetsUp test shows.
    EXPECT_EQ(failureOf([&] { return platform->start(); }).code(), QStringLiteral("NO_SERVICE"));
    QTcpServer reuse; // the engine has let go of its inbound
    EXPECT_TRUE(reuse.listen(QHostAddress::LocalHost, mixedPort));
}

TEST_F(SingBoxPlatformTest, InitConfigWhileRunningStopsEverythingAndLeavesANewServiceCreated) {
    makePlatform();
    test::wait(platform->initConfig(config));
    test::wait(platform->start());
    capture.clear();
    test::wait(platform->initConfig(config));
    // Whole lines are taken here, with their tags, because the order to be checked runs across two
    // tags.
    const QStringList lines = capture.lines();
    const auto indexOf = [&lines](const QString& line) { return lines.indexOf(line); };
    const qsizetype reload =
        indexOf(QStringLiteral("[SingBox Windows] Reload requested, recreating service..."));
    const qsizetype monitoring = indexOf(QStringLiteral("[ClashAPI] Traffic monitoring stopped"));
    const qsizetype stopped = indexOf(QStringLiteral(
        "[SingBox Windows] Service stopped and handle destroyed (TUN closed, routes cleared)"));
    const qsizetype creating = indexOf(QStringLiteral("[SingBox Windows] Creating service..."));
    // indexOf gives -1 for a missing line. Checking only the first index against 0 is enough,
    // since the rising chain forces the others above it: with reload at 1 and monitoring missing,
    // 1 < -1 is false.
    EXPECT_TRUE(reload >= 0 && reload < monitoring && monitoring < stopped && stopped < creating)
        << lines.join('\n').toStdString();
    // A reload does not restart by itself: a service that was running ends up created but stopped,
    // and the caller has to start it.
    EXPECT_EQ(status(), QStringLiteral("stopped"));
    test::wait(platform->start());
    EXPECT_EQ(status(), QStringLiteral("running"));
}

QCoro::Task<> startAndMark(SingBoxPlatform* platform, bool* done) {
    // If start throws, the flag stays false and the caller's wait runs out, which reports the
    // failure.
    co_await platform->start();
    *done = true;
}

TEST_F(SingBoxPlatformTest, StatusIsRunningAlreadyDuringTheHealthCheck) {
    test::ScopedEnvironment faults;
    faults.set("SOLVANE_ENGINE_CONTROL_API_DELAY_MS", QStringLiteral("1500"));
    auto timing = EngineEnvironment::fastTiming();
    // Forty attempts with pauses of 500 ms allow roughly 20 seconds, far more than the 1500 ms by
    // which the control API is held back, so the check fails at first and still passes in the end.
    timing.healthCheckAttempts = 40;
    timing.healthCheckPause = 500ms;
    makePlatform(timing);
    test::wait(platform->initConfig(config));
    bool done = false;
    // Not awaited on purpose. The coroutine runs at once up to its first suspension, which lies
    // inside the health check, so the two assertions below hold without any waiting.
    startAndMark(platform.get(), &done);
    ASSERT_TRUE(capture.contains(QStringLiteral("[SingBox Windows] Performing health check...")));
    ASSERT_FALSE(done);
    EXPECT_EQ(status(), QStringLiteral("running"));
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, 4 * kPatience));
    // A failed first attempt proves that the delay took effect and that the status was read during
    // a real check.
    EXPECT_TRUE(capture.contains(QStringLiteral("[ClashAPI] Health check attempt 1/40 failed: ")));
    EXPECT_TRUE(platformLines().contains(QStringLiteral("Health check passed")));
}

TEST_F(SingBoxPlatformTest, AConfigurationThatIsNotJsonReachesTheCoreUnchangedAndIsRejected) {
    makePlatform();
    const QString text = QStringLiteral("this is not json");
    const SingBoxException error = failureOf([&] { return platform->initConfig(text); });
    EXPECT_EQ(error.code(), QStringLiteral("CREATE_SERVICE_FAILED"));
    EXPECT_FALSE(error.message().isEmpty());
    // This is the text used when the core gives no reason, so a different message means that the
    // core's own one was passed on.
    EXPECT_NE(error.message(), QStringLiteral("LibboxNewService returned null without error message"));
    const QStringList lines = platformLines();
    // Failing to modify the configuration is only logged; the text then goes on to the core as it
    // is, which does the rejecting.
    EXPECT_EQ(lines.filter(QStringLiteral("Failed to modify config with Clash API: ")).size(), 1);
    // Characters can stand for bytes here because the text is plain ASCII: 16 of each.
    EXPECT_TRUE(lines.contains(QStringLiteral("Config length: %1 bytes").arg(text.size())));
    EXPECT_EQ(lines.last(), QStringLiteral("Error creating service: ") + error.toString());
    EXPECT_EQ(status(), QStringLiteral("stopped"));
    // A failed creation leaves no handle behind, so start reports a missing service and not a
    // failed start.
    EXPECT_EQ(failureOf([&] { return platform->start(); }).code(), QStringLiteral("NO_SERVICE"));
}

TEST_F(SingBoxPlatformTest, AStartTheCoreRefusesLeavesTheServiceCreatedButNotRunning) {
    QTcpServer squatter;
    // Occupies the inbound port before the engine wants it. initConfig still succeeds, because the
    // port is bound only on start.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, mixedPort));
    makePlatform();
    test::wait(platform->initConfig(config));
    const SingBoxException error = failureOf([&] { return platform->start(); });
    EXPECT_EQ(error.code(), QStringLiteral("START_FAILED"));
    // The port number in the message shows that the core's own reason reached the caller.
    EXPECT_TRUE(error.message().contains(QString::number(mixedPort))) << error.message().toStdString();
    EXPECT_EQ(status(), QStringLiteral("stopped"));
    capture.clear();
    test::wait(platform->close());
    // This line appears only if a handle was still held, so it proves that the failed start did
    // not drop the service.
    EXPECT_EQ(platformLines(), QStringList{QStringLiteral("Service handle destroyed (was not running)")});
}

TEST_F(SingBoxPlatformTest, WithTheControlApiWithheldStartCompletesAndMonitoringKeepsRetrying) {
    test::ScopedEnvironment faults;
    faults.set("SOLVANE_ENGINE_NO_CONTROL_API", QStringLiteral("1"));
    makePlatform();
    test::wait(platform->initConfig(config));
    test::wait(platform->start());
    const QStringList lines = platformLines();
    // An unreachable control API is a warning and not an error: the tunnel can work without it, so
    // start completes and the status is running.
    EXPECT_TRUE(lines.contains(QStringLiteral("Warning: Clash API health check failed after 3 retries")));
    EXPECT_EQ(lines.last(), QStringLiteral("Traffic monitoring started"));
    // Three attempts match the retry count named in the warning, so the check neither gives up
    // early nor runs on.
    EXPECT_EQ(
        capture.linesOf(QStringLiteral("ClashAPI")).filter(QStringLiteral("Health check attempt")).size(), 3);
    EXPECT_EQ(status(), QStringLiteral("running"));
    // Waiting for the third reconnect shows that monitoring keeps trying after repeated failures.
    // The stop below then has to succeed while a retry may still be pending.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return capture.contains(
                QStringLiteral("[ClashAPI] Scheduling reconnect (attempt 3) in 0.1 seconds..."));
        },
        kPatience));
    test::wait(platform->stop());
    EXPECT_EQ(status(), QStringLiteral("stopped"));
}

TEST_F(SingBoxPlatformTest, LiveTrafficArrivesOnTheStatusStreamWhileBytesFlow) {
    makePlatform();
    test::wait(platform->initConfig(config));
    test::wait(platform->start());
    auto stream = platform->statusStream();
    QList<SingBoxStatus> samples;
    // The lambda refers to the local list, so the stream is released at the end of the test while
    // the list still exists.
    QObject::connect(stream.get(), &SingBoxStatusStream::status,
                     [&samples](const SingBoxStatus& sample) { samples.append(sample); });

    // Echoing turns each upload into an equal download, so one sample can show both directions.
    EchoServer echo;
    auto tunnel = openTunnel(mixedPort, echo.server.serverPort());
    ASSERT_NE(tunnel, nullptr);
    const QByteArray chunk(64 * 1024, 'x');
    const bool flowing = QTest::qWaitFor(
        [&] {
            // Every poll sends another chunk and drains the echo. A single burst could pass
            // between two samples, and unread data would pile up in the socket.
            tunnel->write(chunk);
            tunnel->readAll();
            return std::any_of(samples.begin(), samples.end(),
                               [](const SingBoxStatus& s) { return s.upload > 0 && s.download > 0; });
        },
        kPatience);
    EXPECT_TRUE(flowing) << samples.size() << " samples";

    stream.reset(); // a listener that went away receives nothing more
    test::wait(platform->stop());
}

TEST_F(SingBoxPlatformTest, SelectOutboundGoesThroughTheControlApiAndClosesOpenConnections) {
    makePlatform();
    // Before any initConfig there is neither a control API nor a library service to ask, so the
    // call fails without trying either.
    EXPECT_EQ(failureOf([&] {
                  return platform->selectOutbound(QStringLiteral("节点选择"), QStringLiteral("自动选择"));
              }).message(),
              QStringLiteral("No service running. Cannot select outbound."));
    test::wait(platform->initConfig(config));
    test::wait(platform->start());
    EchoServer echo;
    // Opened before the switch, so that there is a live connection for it to close.
    auto tunnel = openTunnel(mixedPort, echo.server.serverPort());
    ASSERT_NE(tunnel, nullptr);

    capture.clear();
    test::wait(platform->selectOutbound(QStringLiteral("节点选择"), QStringLiteral("自动选择")));
    // Comparing the whole log fixes the order: the node is switched first and the connections are
    // closed afterwards, so clients that reconnect get the new node.
    EXPECT_EQ(capture.lines(),
              (QStringList{QStringLiteral("[ClashAPI] Selected outbound: 节点选择 -> 自动选择"),
                           QStringLiteral("[ClashAPI] All connections closed"),
                           QStringLiteral(
                               "[SingBox Windows] Selected outbound via Clash API: 节点选择 -> 自动选择")}));
    // The log line alone would not prove it; the tunnel must really drop, or it would stay on the
    // node it was opened through.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return tunnel->state() == QAbstractSocket::UnconnectedState; }, kPatience));
    // The path holds the UTF-8 bytes of 节点选择 in percent encoding, three bytes per character:
    // %E8%8A%82 is 节. Reading the group back asks the engine itself for its choice.
    EXPECT_EQ(controlGet(QStringLiteral("/proxies/%E8%8A%82%E7%82%B9%E9%80%89%E6%8B%A9")).value("now", ""),
              "自动选择");
}

TEST_F(SingBoxPlatformTest, WhenTheControlApiRejectsTheSwitchTheLibraryCallIsUsed) {
    test::ScopedEnvironment faults;
    faults.set("SOLVANE_ENGINE_FAIL_SELECT", QStringLiteral("1"));
    makePlatform();
    test::wait(platform->initConfig(config));
    test::wait(platform->start());

    capture.clear();
    test::wait(platform->selectOutbound(QStringLiteral("节点选择"), QStringLiteral("失效")));
    const QStringList lines = platformLines();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    // The rejection is not thrown to the caller: it is logged with its reason, and the library is
    // then tried.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral(
        "Clash API selectOutbound failed, falling back to DLL method: Failed to select outbound: ")));
    EXPECT_EQ(lines[1], QStringLiteral("Selected outbound via DLL: 节点选择 -> 失效"));
    // The control API still answers reads, so it can confirm that the library call changed the
    // same group.
    EXPECT_EQ(controlGet(QStringLiteral("/proxies/%E8%8A%82%E7%82%B9%E9%80%89%E6%8B%A9")).value("now", ""),
              "失效");

    // This name is not among the outbounds, so the library refuses it too. Only when both ways
    // fail does the caller see an error, and it is the library's.
    const SingBoxException error = failureOf(
        [&] { return platform->selectOutbound(QStringLiteral("节点选择"), QStringLiteral("不存在")); });
    EXPECT_EQ(error.code(), QStringLiteral("SELECT_OUTBOUND_FAILED"));
    EXPECT_FALSE(error.message().isEmpty());
    // A message with this start would carry only a number; the library's own text is expected
    // instead.
    EXPECT_FALSE(error.message().startsWith(QStringLiteral("LibboxSelectOutbound returned error code")))
        << error.message().toStdString();
}

TEST_F(SingBoxPlatformTest, TestProxyDelayMeasuresOutboundsThroughTheCore) {
    ScriptedHttpServer generate204([](const auto&) { return ScriptedHttpServer::Response{204, {}}; });
    environment.settings.delayTestUrl =
        QStringLiteral("http://127.0.0.1:%1/generate_204").arg(generate204.port());
    makePlatform();
    test::wait(platform->initConfig(config));
    test::wait(platform->start());
    ClashApiService& api = platform->clashApiService();
    EXPECT_GT(test::wait(api.testProxyDelay(QStringLiteral("直连"))), 0);
    // The request arrived at the local server, so the delay above was measured over a real
    // exchange.
    EXPECT_FALSE(generate204.requests().isEmpty());
    // 失效 is a known outbound, since another test switches to it, while 不存在 is unknown. Both give
    // -1 instead of an exception, so callers must check the sign.
    EXPECT_EQ(test::wait(api.testProxyDelay(QStringLiteral("失效"))), -1);
    EXPECT_EQ(test::wait(api.testProxyDelay(QStringLiteral("不存在"))), -1);
}

// A loopback HTTP server that answers every request with 204 after `delay`, each on its own connection.
class SlowNoContentServer {
public:
    explicit SlowNoContentServer(std::chrono::milliseconds delay) {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this, delay] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, delay] {
                    // Nothing is answered until the blank line that ends a request head is seen.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    // The wait is a timer and not a sleep, so the delays of several requests
                    // overlap. With the socket as context, the callback is dropped if the socket
                    // is destroyed first.
                    QTimer::singleShot(delay, socket, [socket] {
                        socket->write(
                            "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                        socket->disconnectFromHost();
                    });
                });
            }
        });
    }
    QTcpServer server;
};

// The name is taken by value because the coroutine suspends and outlives the temporary string
// passed by the caller.
QCoro::Task<> collectDelay(ClashApiService* api, QString name, QList<int>* delays) {
    delays->append(co_await api->testProxyDelay(name));
}

TEST_F(SingBoxPlatformTest, TenSlowDelayTestsStartedTogetherEachGetTheirFullTime) {
    // Each answer takes 1.5 s against a 2.4 s limit: requests queued behind six others would run out of time.
    SlowNoContentServer slow(1500ms);
    environment.settings.delayTestUrl =
        QStringLiteral("http://127.0.0.1:%1/generate_204").arg(slow.server.serverPort());
    auto timing = EngineEnvironment::fastTiming();
    // The limit leaves room for one answer of 1500 ms but not for two in a row, which would need
    // 3000 ms.
    timing.delayTestTimeout = 2400ms;
    makePlatform(timing);
    test::wait(platform->initConfig(config));
    test::wait(platform->start());
    QList<int> delays;
    // None of the calls is awaited, so all ten are under way before the first answer can come
    // back.
    for (int i = 0; i < 10; ++i)
        collectDelay(&platform->clashApiService(), QStringLiteral("直连"), &delays);
    ASSERT_TRUE(QTest::qWaitFor([&delays] { return delays.size() == 10; }, kPatience));
    // A failed test would appear as -1, so this bound rules out timeouts as well as answers that
    // never came from the slow server.
    for (const int delayMs : delays)
        EXPECT_GE(delayMs, 1500) << "every test reaches the slow server within its own limit";
}

TEST_F(SingBoxPlatformTest, ASecondStopDuringAStopSharesItsOutcome) {
    makePlatform();
    test::wait(platform->initConfig(config));
    test::wait(platform->start());
    std::exception_ptr first;
    std::exception_ptr second;
    int finished = 0;
    // The lambda captures nothing and takes pointers instead: captures live in the lambda object,
    // while parameters are kept in the coroutine's own frame.
    const auto stopInto = [](SingBoxPlatform* target, std::exception_ptr* error,
                             int* count) -> QCoro::Task<> {
        try {
            co_await target->stop();
        } catch (...) {
            *error = std::current_exception();
        }
        // Counted on success and on failure alike, so the wait for two ends whatever the outcome.
        ++*count;
    };
    // Both calls are made before the event loop runs again, so the second arrives while the first
    // is still in progress.
    stopInto(platform.get(), &first, &finished);
    stopInto(platform.get(), &second, &finished);
    ASSERT_TRUE(QTest::qWaitFor([&finished] { return finished == 2; }, kPatience));
    EXPECT_FALSE(first);
    EXPECT_FALSE(second) << "the second stop must not meet a stopped engine and report STOP_FAILED";
    EXPECT_EQ(status(), QStringLiteral("stopped"));
    // One line for two calls: the engine was stopped once and the second caller only shared the
    // result.
    EXPECT_EQ(platformLines().count(
                  QStringLiteral("Service stopped and handle destroyed (TUN closed, routes cleared)")),
              1);
}

TEST_F(SingBoxPlatformTest, AStopDuringTheHealthCheckFailsTheStartAndKeepsMonitoringOff) {
    test::ScopedEnvironment faults;
    faults.set("SOLVANE_ENGINE_CONTROL_API_DELAY_MS", QStringLiteral("1500"));
    auto timing = EngineEnvironment::fastTiming();
    // Forty attempts at 200 ms allow about 8 seconds, so the check is still busy when the stop
    // arrives.
    timing.healthCheckAttempts = 40;
    timing.healthCheckPause = 200ms;
    makePlatform(timing);
    test::wait(platform->initConfig(config));
    std::exception_ptr startError;
    bool started = false;
    const auto startInto = [](SingBoxPlatform* target, std::exception_ptr* error,
                              bool* done) -> QCoro::Task<> {
        try {
            co_await target->start();
        } catch (...) {
            *error = std::current_exception();
        }
        *done = true;
    };
    startInto(platform.get(), &startError, &started);
    // Start has reached the health check, so the service already counts as running and stop has
    // something to end.
    ASSERT_TRUE(capture.contains(QStringLiteral("[SingBox Windows] Performing health check...")));
    test::wait(platform->stop());
    // The interrupted start must finish by itself; a caller awaiting it would otherwise hang.
    ASSERT_TRUE(QTest::qWaitFor([&started] { return started; }, 4 * kPatience));
    ASSERT_TRUE(startError);
    try {
        // Thrown again to reach its code and message. An exception of another type would escape
        // the handler and fail the test.
        std::rethrow_exception(startError);
    } catch (const SingBoxException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("START_FAILED"));
        EXPECT_EQ(e.message(), QStringLiteral("The service was stopped while starting"));
    }
    EXPECT_EQ(status(), QStringLiteral("stopped"));
    // After the stop, the resumed start must not switch monitoring on, or it would keep trying to
    // reach an engine that is gone.
    EXPECT_FALSE(platformLines().contains(QStringLiteral("Traffic monitoring started")));
    EXPECT_FALSE(capture.contains(QStringLiteral("[ClashAPI] Attempting to reconnect...")));
}

TEST_F(SingBoxPlatformTest, ARememberedControlPortTakenByAnotherProgramIsReplacedOnce) {
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost));
    const int taken = squatter.serverPort();
    // The port and the secret are both stored before the platform exists, so it finds them as
    // remembered values and tries the occupied port first.
    environment.preferences->setInt(ClashApiService::portKey(), taken);
    test::wait(environment.secureStore->write(ClashApiService::secretKey(),
                                              ClashApiService::generateRandomSecret()));
    makePlatform();
    test::wait(platform->initConfig(config));
    test::wait(platform->start());
    EXPECT_EQ(status(), QStringLiteral("running"));
    const int chosen = platform->clashApiService().port().value_or(0);
    EXPECT_NE(chosen, taken);
    EXPECT_EQ(environment.preferences->getInt(ClashApiService::portKey()), chosen)
        << "the new port is remembered";
    // An answer holding a version shows that the engine itself listens on the new port and accepts
    // the stored secret.
    EXPECT_TRUE(controlGet(QStringLiteral("/version")).contains("version"));
    // Exactly one such line naming the old port means that a single replacement was enough.
    EXPECT_EQ(platformLines().count(
                  QStringLiteral("Control API address 127.0.0.1:%1 is not available, retrying on a "
                                 "new port")
                      .arg(taken)),
              1);
    test::wait(platform->stop());
}

// --- the VPN guard beside the program's own engine, through the service adapter ---

class VpnGuardWithEngineTest : public testing::Test {
protected:
    void SetUp() override {
        environment.installLibrary();
        // The adapter is static, so this environment is registered for it to use and taken out
        // again in TearDown; otherwise the next test would meet these objects.
        environment.registerForAdapter();
    }
    void TearDown() override { EngineEnvironment::unregisterFromAdapter(); }

    EngineEnvironment environment;
    quint16 deadPort = test::freePort();
};

// Stands in for the dialog: it counts the prompt and answers exit at once.
QCoro::Task<VpnBlockAction> leave(int* prompts) {
    ++*prompts;
    co_return VpnBlockAction::exit;
}

TEST_F(VpnGuardWithEngineTest, TheProgramsOwnRunningEngineSuppressesThePrompt) {
    int prompts = 0;
    int listings = 0;
    int closes = 0;
    VpnGuard::Context context;
    context.showBlockDialog = [&prompts] { return leave(&prompts); };
    context.closeApplication = [&closes] { ++closes; };
    // The listing is made up and is the same on every call, so the only thing that changes between
    // the two guard calls is whether the engine runs.
    context.interfaceNames = [&listings] {
        ++listings;
        return QStringList{QStringLiteral("Ethernet"), QStringLiteral("wg0")};
    };

    test::wait(SingBoxServiceAdapter::initialize(test::engineConfig(test::freePort(), deadPort)));
    test::wait(SingBoxServiceAdapter::start());
    ASSERT_EQ(test::wait(SingBoxServiceAdapter::getStatus()), QStringLiteral("running"));
    // True lets the program go on, although the list contains wg0.
    EXPECT_TRUE(test::wait(VpnGuard::ensureNoOtherVpnActive(context)));
    EXPECT_EQ(listings, 1); // the interfaces are still listed
    EXPECT_EQ(prompts, 0);

    test::wait(SingBoxServiceAdapter::stop());
    // With the engine stopped, the same list leads to the prompt; its exit answer closes the
    // application once and makes the guard return false.
    EXPECT_FALSE(test::wait(VpnGuard::ensureNoOtherVpnActive(context)));
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(closes, 1);
}

} // namespace
