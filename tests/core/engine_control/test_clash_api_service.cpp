// ClashApiService against scripted control APIs on loopback: stores, configuration rewrite, health check,
// traffic stream, node switch and delay test.
#include "engine_control/clash_api_service.h"

#include "infra/log.h"
#include "infra/preference_store.h"
#include "infra/secure_store.h"
#include "scripted_http_server.h"
#include "support/wait.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>
#include <gtest/gtest.h>

#include <set>

using namespace solvane;
using namespace std::chrono_literals;
using solvane::test::ScriptedHttpServer;

namespace {

constexpr int kPatience = 30000; // ms to wait for an asynchronous outcome

// 32 letters and digits, the same shape as a generated secret. The value is fixed so that cases
// can compare the exact header and search the log for it.
const QString kSecret = QStringLiteral("S3cretS3cretS3cretS3cretS3cret12");

class ClashApiServiceTest : public testing::Test {
protected:
    ClashApiServiceTest()
        : preferences(std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("prefs.ini")))),
          secureStore(std::make_shared<MemorySecureStore>()) {
        // The ? and & show whether the service encodes this address as one query value: unescaped,
        // the b would become a parameter of its own. Nothing here fetches it, as the scripted
        // server answers the delay test itself.
        settings.delayTestUrl = QStringLiteral("http://127.0.0.1:9/generate_204?probe=a&b");
    }

    // A service that finds `port` and the fixed secret remembered, so it talks to a scripted server.
    std::unique_ptr<ClashApiService> serviceOn(quint16 port, ClashApiService::Timing timing = fastTiming()) {
        // Both values are stored before initialize() runs, because that is when the service loads
        // them. Without the secret it would generate a new configuration and no longer match
        // kSecret.
        preferences->setInt(ClashApiService::portKey(), port);
        test::wait(secureStore->write(ClashApiService::secretKey(), kSecret));
        auto service = std::make_unique<ClashApiService>(preferences, secureStore, settings, timing);
        test::wait(service->initialize());
        return service;
    }

    // Short limits keep the failure cases quick. Several expected log lines quote these values,
    // for example 50 ms as "0.05 seconds" and 500 ms in the delay test timeout, so a change here
    // has to be repeated there.
    static ClashApiService::Timing fastTiming() {
        ClashApiService::Timing timing;
        timing.healthCheckAttempts = 3;
        timing.healthCheckTimeout = 2000ms;
        timing.healthCheckPause = 10ms;
        timing.reconnectDelay = 50ms;
        timing.delayTestTimeout = 500ms;
        timing.requestTimeout = 2000ms;
        return timing;
    }

    static quint16 unusedPort() {
        QTcpServer probe;
        // Without a port argument the system picks a free one. The probe closes when the function
        // returns, so connecting to the returned port is refused.
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }

    // Must stay the first member: members are initialised in declaration order, and the
    // constructor builds the path of preferences from it. It is also destroyed last, after the
    // fixture's own reference to the store is gone.
    QTemporaryDir dir;
    std::shared_ptr<PreferenceStore> preferences;
    std::shared_ptr<MemorySecureStore> secureStore;
    Settings settings = Settings::defaults();
    LogCapture capture;
};

// --- port, secret and their stores ---

TEST_F(ClashApiServiceTest, FirstInitializeChoosesAndRemembersAPortAndASecretThatNeverReachTheLog) {
    ClashApiService service(preferences, secureStore, settings);
    test::wait(service.initialize());

    ASSERT_TRUE(service.isInitialized());
    // port() is dereferenced like an optional, so the assertion on isInitialized() has to come
    // first and end the case if there is nothing to read.
    const int port = *service.port();
    EXPECT_GE(port, 9000);
    EXPECT_LE(port, 65535);
    // The keys are spelled out instead of taken from portKey() and secretKey(). Renaming either
    // one would lose the values remembered by existing installations, and this is where it shows.
    EXPECT_EQ(preferences->getInt(QStringLiteral("clash_api_port")), port);
    const auto secret = test::wait(secureStore->read(QStringLiteral("clash_api_secret")));
    ASSERT_TRUE(secret);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-zA-Z0-9]{32}$")).match(*secret).hasMatch());
    // Comparing the whole list demands exactly one ClashAPI line, so an extra line that gives away
    // more than host and port would fail as well.
    EXPECT_EQ(capture.linesOf(QStringLiteral("ClashAPI")),
              QStringList{QStringLiteral("Generated new config: host=127.0.0.1, port=%1").arg(port)});
    EXPECT_FALSE(capture.contains(*secret));

    // A second service on the same stores plays the part of a restart: it has to load the
    // remembered pair instead of generating another one.
    ClashApiService again(preferences, secureStore, settings);
    test::wait(again.initialize());
    EXPECT_EQ(again.port(), port);
    EXPECT_EQ(again.getHeaders().value(0).second, QByteArray("Bearer ") + secret->toUtf8());
    EXPECT_TRUE(
        capture.contains(QStringLiteral("[ClashAPI] Loaded from cache: host=127.0.0.1, port=%1").arg(port)));
}

TEST_F(ClashApiServiceTest, ARememberedPortIsReusedEvenWhileAnotherProgramListensOnIt) {
    // This listener stays open until the end of the case, so a load that looked for a free port
    // would end up with a different number.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    auto service = serviceOn(other.serverPort());
    EXPECT_EQ(service->port(), other.serverPort());
    EXPECT_EQ(test::wait(secureStore->read(ClashApiService::secretKey())), kSecret);
}

TEST_F(ClashApiServiceTest, AnEmptyOrMissingRememberedSecretCountsAsAbsent) {
    for (const std::optional<QString>& stored :
         {std::optional<QString>(QString()), std::optional<QString>()}) {
        // A new store for each round. The secret generated in the first round would otherwise be
        // found in the second, where it would count as a valid remembered one.
        secureStore = std::make_shared<MemorySecureStore>();
        preferences->setInt(ClashApiService::portKey(), 12345);
        if (stored)
            test::wait(secureStore->write(ClashApiService::secretKey(), *stored));
        ClashApiService service(preferences, secureStore, settings);
        test::wait(service.initialize());
        const auto secret = test::wait(secureStore->read(ClashApiService::secretKey()));
        ASSERT_TRUE(secret);
        // An empty secret left in place would have size 0, so 32 shows that it was replaced.
        EXPECT_EQ(secret->size(), 32);
        EXPECT_EQ(preferences->getInt(ClashApiService::portKey()), service.port());
        EXPECT_TRUE(capture.contains(QStringLiteral("Generated new config")));
    }
}

TEST_F(ClashApiServiceTest, GeneratedSecretsAndPortsStayInTheirAlphabetAndRange) {
    std::set<QString> secrets;
    const QRegularExpression alphabet(QStringLiteral("^[a-zA-Z0-9]{32}$"));
    for (int i = 0; i < 200; ++i) {
        const QString secret = ClashApiService::generateRandomSecret();
        EXPECT_TRUE(alphabet.match(secret).hasMatch()) << secret.toStdString();
        secrets.insert(secret);
        const int port = ClashApiService::generateRandomPort();
        EXPECT_GE(port, 9000);
        EXPECT_LE(port, 65535);
    }
    // The alphabet has 62 characters, which gives 62^32 possible secrets. A repeat within 200
    // draws is practically impossible by chance, so a smaller set means that the generator repeats
    // itself.
    EXPECT_EQ(secrets.size(), 200u);
}

// --- configuration rewrite ---

TEST_F(ClashApiServiceTest, ModifyConfigBeforeInitializeFailsWithoutALogLine) {
    ClashApiService service(preferences, secureStore, settings);
    try {
        service.modifyConfig(QStringLiteral("{}"));
        FAIL() << "expected a state error";
    } catch (const ClashApiStateError& e) {
        EXPECT_STREQ(e.what(), "ClashApiService not initialized. Call initialize() first.");
    }
    // Calling too early throws but logs nothing, while input rejected after initialize() does
    // leave a line.
    EXPECT_TRUE(capture.lines().isEmpty());
    EXPECT_THROW(service.getBaseUrl(), ClashApiStateError);
    EXPECT_THROW(service.getHeaders(), ClashApiStateError);
}

TEST_F(ClashApiServiceTest, ModifyConfigWritesTheControllerAndKeepsMemberOrder) {
    auto service = serviceOn(43210);
    const QString controller =
        QStringLiteral(R"("clash_api":{"external_controller":"127.0.0.1:43210","secret":"%1"})").arg(kSecret);
    // The expected texts are compared character for character, so member order and number forms
    // such as 2.0 must survive. Without "experimental" the member is added at the end. An existing
    // "clash_api" is replaced whole and in its place, so default_mode goes while cache_file still
    // follows it. An "experimental" that lacks "clash_api" keeps its members and gets the new one
    // last.
    const struct {
        const char* input;
        QString expected;
    } cases[] = {
        {R"({"log":{"level":"info"},"outbounds":[{"type":"direct","tag":"直连"}],"route":{}})",
         QStringLiteral(R"({"log":{"level":"info"},"outbounds":[{"type":"direct","tag":"直连"}],"route":{},)"
                        R"("experimental":{%1}})")
             .arg(controller)},
        {R"({"z":1,"experimental":{"clash_api":{"external_controller":"0.0.0.0:9090","secret":"old","default_mode":"rule"},"cache_file":{"enabled":true}},"a":2.0})",
         QStringLiteral(R"({"z":1,"experimental":{%1,"cache_file":{"enabled":true}},"a":2.0})")
             .arg(controller)},
        {R"({"experimental":{"cache_file":{}}})",
         QStringLiteral(R"({"experimental":{"cache_file":{},%1}})").arg(controller)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(service->modifyConfig(QString::fromUtf8(c.input)), c.expected) << c.input;
}

TEST_F(ClashApiServiceTest, ModifyConfigRejectsTextThatIsNotAJsonObjectAndLogsWhy) {
    auto service = serviceOn(43210);
    // The four inputs fail in different ways: no JSON at all, an array at the top, an
    // "experimental" that is not an object, and an object that is cut off.
    for (const char* input : {"not json", "[1,2]", R"({"experimental":5})", R"({"a":1)"}) {
        // Creating the service and the previous input both left lines behind; the count of exactly
        // one below holds only for a cleared capture.
        capture.clear();
        EXPECT_ANY_THROW(service->modifyConfig(QString::fromUtf8(input))) << input;
        const QStringList lines = capture.linesOf(QStringLiteral("ClashAPI"));
        ASSERT_EQ(lines.size(), 1) << input;
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Failed to modify config: ")))
            << lines[0].toStdString();
    }
    EXPECT_FALSE(capture.contains(kSecret));
}

// --- health check ---

TEST_F(ClashApiServiceTest, HealthCheckPassesOnTheFirst200AndSendsTheBearerSecret) {
    ScriptedHttpServer api([](const auto&) {
        return ScriptedHttpServer::Response{200, R"({"version":"1.2.3"})"};
    });
    auto service = serviceOn(api.port());
    EXPECT_TRUE(test::wait(service->healthCheck()));
    // Up to three attempts are allowed, so a single request shows that the first success ends the
    // check.
    ASSERT_EQ(api.requests().size(), 1);
    EXPECT_EQ(api.requests()[0].method, "GET");
    EXPECT_EQ(api.requests()[0].target, "/version");
    EXPECT_EQ(api.requests()[0].headers.value("authorization"), "Bearer " + kSecret.toUtf8());
    EXPECT_EQ(api.requests()[0].headers.value("content-type"), "application/json");
    EXPECT_EQ(capture.linesOf(QStringLiteral("ClashAPI")).last(),
              QStringLiteral("Health check OK: version=1.2.3"));
}

TEST_F(ClashApiServiceTest, HealthCheckRetriesANon200AtOnceWithoutALogLine) {
    int calls = 0;
    ScriptedHttpServer api([&calls](const auto&) {
        // The first two calls get a 500 and the third a 200. The third is also the last attempt
        // that fastTiming() allows.
        return ++calls < 3 ? ScriptedHttpServer::Response{500, "oops"}
                           : ScriptedHttpServer::Response{200, R"({"version":"x"})"};
    });
    auto timing = fastTiming();
    timing.healthCheckPause = std::chrono::hours(1); // a pause after a 500 would never end
    auto service = serviceOn(api.port(), timing);
    EXPECT_TRUE(test::wait(service->healthCheck()));
    EXPECT_EQ(calls, 3);
    // A plain non-200 status leaves no attempt line. Those belong to attempts that break off with
    // an error, as in the next case.
    EXPECT_EQ(
        capture.linesOf(QStringLiteral("ClashAPI")).filter(QStringLiteral("Health check attempt")).size(), 0);
}

TEST_F(ClashApiServiceTest, HealthCheckGivesUpAfterTheLastAttemptAndNeverFails) {
    // Returning no response leaves the connection open and silent, so only the client's own
    // timeout can end the attempt.
    ScriptedHttpServer silent([](const auto&) { return std::nullopt; });
    ScriptedHttpServer garbage([](const auto&) { return ScriptedHttpServer::Response{200, "<html>"}; });
    const struct {
        quint16 port;
        // One row for each way to fail: nobody listens, nobody answers, and a 200 whose body is
        // not JSON. The last one shows that the status alone does not make the check pass.
        QString error;
    } cases[] = {{unusedPort(), QStringLiteral("Connection refused")},
                 {silent.port(), QStringLiteral("timed out after 300 ms")},
                 {garbage.port(), QStringLiteral("parse error")}};
    for (const auto& c : cases) {
        capture.clear();
        auto timing = fastTiming();
        // Three silent attempts of 300 ms plus the pauses take about a second, where the 2000 ms
        // of fastTiming() would take six. The expected timeout text quotes this value.
        timing.healthCheckTimeout = 300ms;
        auto service = serviceOn(c.port, timing);
        EXPECT_FALSE(test::wait(service->healthCheck()));
        const QStringList failures =
            capture.linesOf(QStringLiteral("ClashAPI")).filter(QStringLiteral("Health check attempt"));
        ASSERT_EQ(failures.size(), 3) << c.error.toStdString();
        for (int n = 1; n <= 3; ++n) {
            EXPECT_TRUE(
                failures[n - 1].startsWith(QStringLiteral("Health check attempt %1/3 failed: ").arg(n)));
            EXPECT_TRUE(failures[n - 1].contains(c.error)) << failures[n - 1].toStdString();
        }
    }
    // Before initialize() there is no port to ask. The check still answers false here, whereas
    // getBaseUrl() throws in the same state.
    ClashApiService uninitialised(preferences, secureStore, settings, fastTiming());
    EXPECT_FALSE(test::wait(uninitialised.healthCheck()));
}

// --- traffic stream ---

class TrafficApi {
public:
    TrafficApi() : server(QStringLiteral("traffic"), QWebSocketServer::NonSecureMode) {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket* socket = server.nextPendingConnection()) {
                // QWebSocketServer gives up ownership of the sockets it hands out, so they are
                // parented to it here. They live until the server is destroyed, which keeps the
                // pointers in clients usable after a connection has closed.
                socket->setParent(&server);
                requests.append(socket->request());
                clients.append(socket);
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    // Null until the first client has connected, so callers wait for a connection before they use
    // it. After a reconnect it is the newest socket, not the closed one.
    QWebSocket* latest() const { return clients.isEmpty() ? nullptr : clients.last(); }

    QWebSocketServer server;
    QList<QNetworkRequest> requests;
    QList<QWebSocket*> clients;
};

TEST_F(ClashApiServiceTest, TrafficMessagesBecomeSamplesAndBadOnesAreSkipped) {
    TrafficApi api;
    auto service = serviceOn(api.port());
    QList<ClashTrafficData> samples;
    // Connected before monitoring starts, so that no sample can be missed.
    QObject::connect(service.get(), &ClashApiService::trafficStream,
                     [&samples](const ClashTrafficData& sample) { samples.append(sample); });

    test::wait(service->startTrafficMonitoring());
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.latest() != nullptr; }, kPatience));
    EXPECT_EQ(api.requests[0].rawHeader("Authorization"), "Bearer " + kSecret.toUtf8());
    EXPECT_EQ(api.requests[0].url().path(), QStringLiteral("/traffic"));

    // A deep member followed by another one overflowed the stack while an ordered object was parsed.
    const std::string deep =
        R"({"down":)" + std::string(30000, '[') + std::string(30000, ']') + R"(,"up":1})";
    // Four of these eight messages give samples. A missing or null member counts as 0, so {"up":3}
    // becomes {3, 0}. The garbage, the string "1", the array and the deep nesting cost one log
    // line each instead. The last number is 2^53 + 1, which a double cannot hold, so it arrives
    // unchanged only if it is read as an integer.
    for (const std::string& message :
         {std::string(R"({"up":5,"down":7})"), std::string(R"({"up":3})"), std::string("garbage"),
          std::string(R"({"up":"1","down":2})"), std::string(R"([1])"),
          std::string(R"({"down":null,"up":1})"), deep, std::string(R"({"up":9007199254740993,"down":0})")})
        api.latest()->sendTextMessage(QString::fromStdString(message));
    // Messages arrive in the order sent and the last one gives the fourth sample, so by then the
    // bad ones before it have been handled and logged too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return samples.size() == 4; }, kPatience));
    EXPECT_EQ(samples, (QList<ClashTrafficData>{{5, 7}, {3, 0}, {1, 0}, {9007199254740993, 0}}));
    EXPECT_EQ(capture.linesOf(QStringLiteral("ClashAPI"))
                  .filter(QStringLiteral("Failed to parse traffic data: "))
                  .size(),
              4);
    EXPECT_EQ(samples[1].toString(), QStringLiteral("ClashTrafficData(up: 3 B/s, down: 0 B/s)"));
    test::wait(service->stopTrafficMonitoring());
}

// A traffic message over 64 KiB closes the connection with a log line; it is connected again and the
// samples go on.
TEST_F(ClashApiServiceTest, ATrafficMessageOverItsLimitClosesTheConnectionWhichComesBack) {
    TrafficApi api;
    auto service = serviceOn(api.port());
    QList<ClashTrafficData> samples;
    QObject::connect(service.get(), &ClashApiService::trafficStream,
                     [&samples](const ClashTrafficData& sample) { samples.append(sample); });
    test::wait(service->startTrafficMonitoring());
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.clients.size() == 1; }, kPatience));
    // Spaces before a JSON value are legal, so this text would give a sample if it were parsed.
    // That makes the empty sample list below evidence for the size limit and not for a parse
    // failure.
    api.latest()->sendTextMessage(QString(2 * 1024 * 1024, QLatin1Char(' ')) + QStringLiteral(R"({"up":1})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.clients.size() == 2; }, kPatience));
    EXPECT_TRUE(samples.isEmpty());
    const QStringList lines = capture.linesOf(QStringLiteral("ClashAPI"));
    // Either line will do, because the cut can surface as a plain close or as a socket error.
    EXPECT_TRUE(lines.contains(QStringLiteral("WebSocket connection closed")) ||
                !lines.filter(QStringLiteral("WebSocket error: ")).isEmpty())
        << lines.join(QLatin1Char('\n')).toStdString();
    // A second entry in clients only shows that the server's side is up. The second "started" line
    // shows that the service has finished its own side, so the next message is sent after that.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return capture.linesOf(QStringLiteral("ClashAPI"))
                       .count(QStringLiteral("Traffic monitoring started")) == 2;
        },
        kPatience));
    api.latest()->sendTextMessage(QStringLiteral(R"({"up":1,"down":2})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return samples.size() == 1; }, kPatience));
    test::wait(service->stopTrafficMonitoring());
}

TEST_F(ClashApiServiceTest, ALostTrafficConnectionIsReconnectedUntilMonitoringStops) {
    TrafficApi api;
    auto service = serviceOn(api.port());
    test::wait(service->startTrafficMonitoring());
    // A repeated start must neither fail nor open another socket. It only leaves the line checked
    // next, and one client is expected afterwards.
    test::wait(service->startTrafficMonitoring());
    EXPECT_TRUE(capture.contains(QStringLiteral("[ClashAPI] Traffic monitoring already started")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.clients.size() == 1; }, kPatience));

    // Closing from the server's side is a loss the service did not ask for, which is what has to
    // trigger the reconnect.
    api.latest()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.clients.size() == 2; }, kPatience));
    QList<ClashTrafficData> samples;
    QObject::connect(service.get(), &ClashApiService::trafficStream,
                     [&samples](const ClashTrafficData& sample) { samples.append(sample); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return capture.linesOf(QStringLiteral("ClashAPI"))
                       .count(QStringLiteral("Traffic monitoring started")) == 2;
        },
        kPatience));
    api.latest()->sendTextMessage(QStringLiteral(R"({"up":1,"down":2})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return samples.size() == 1; }, kPatience));

    const QStringList lines = capture.linesOf(QStringLiteral("ClashAPI"));
    EXPECT_TRUE(lines.contains(QStringLiteral("WebSocket connection closed")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Scheduling reconnect (attempt 1) in 0.05 seconds...")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Attempting to reconnect...")));

    test::wait(service->stopTrafficMonitoring());
    EXPECT_EQ(capture.linesOf(QStringLiteral("ClashAPI")).last(),
              QStringLiteral("Traffic monitoring stopped"));
    // Counted after the stop has completed, so that a connection made while stopping is not
    // mistaken for a later reconnect.
    const auto connections = api.clients.size();
    QTest::qWait(300); // several reconnect delays: nothing may reconnect after the stop
    EXPECT_EQ(api.clients.size(), connections);
}

TEST_F(ClashApiServiceTest, AnUnreachableTrafficSocketKeepsReschedulingWithoutLimit) {
    auto service = serviceOn(unusedPort());
    test::wait(service->startTrafficMonitoring());
    // Attempt 4 takes four refused connects and three elapsed delays of 50 ms between them. It
    // also lies beyond the three attempts after which the health check gives up.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return capture.contains(QStringLiteral("Scheduling reconnect (attempt 4) in 0.05 seconds..."));
        },
        kPatience));
    const QStringList lines = capture.linesOf(QStringLiteral("ClashAPI"));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Connecting to traffic WebSocket: ws://127.0.0.1:%1/traffic").arg(*service->port())));
    EXPECT_GE(lines.filter(QStringLiteral("Failed to start traffic monitoring: Connection refused")).size(),
              4);
    test::wait(service->stopTrafficMonitoring());
    // Cleared after the stop, so any line found later comes from a reconnect that survived it. The
    // 300 ms cover six reconnect delays.
    capture.clear();
    QTest::qWait(300);
    EXPECT_TRUE(capture.lines().isEmpty()) << capture.lines().join('\n').toStdString();
}

TEST_F(ClashApiServiceTest, StoppingDuringTheHandshakeEndsMonitoringForGood) {
    QTcpServer mute; // accepts the connection and never answers the upgrade
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost));
    auto service = serviceOn(mute.serverPort());
    bool started = false;
    // The pointers are passed as parameters because a coroutine keeps those in its own frame,
    // while captures would stay in the lambda object.
    auto start = [](ClashApiService* api, bool* done) -> QCoro::Task<> {
        co_await api->startTrafficMonitoring();
        *done = true;
    };
    // Not awaited: a QCoro task starts running at once, so the call returns as soon as the
    // coroutine suspends in the handshake. Waiting for it here would block until the handshake
    // timed out.
    start(service.get(), &started);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mute.hasPendingConnections(); }, kPatience));
    EXPECT_FALSE(started);

    test::wait(service->stopTrafficMonitoring());
    // The stop has to release the suspended start as well. That start then finds monitoring
    // switched off and logs that it skips the reconnect, and the stop line still comes last.
    EXPECT_TRUE(started);
    const QStringList lines = capture.linesOf(QStringLiteral("ClashAPI"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Not monitoring, skip reconnect")))
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Traffic monitoring stopped"));
    capture.clear();
    QTest::qWait(300);
    EXPECT_TRUE(capture.lines().isEmpty()) << capture.lines().join('\n').toStdString();
}

TEST_F(ClashApiServiceTest, AStalledHandshakeCountsAsAFailedConnectAndIsRetried) {
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost));
    auto timing = fastTiming();
    // requestTimeout also bounds the handshake, which is why the expected text says 200 ms.
    timing.requestTimeout = 200ms;
    auto service = serviceOn(mute.serverPort(), timing);
    // A failed handshake does not make the start throw: it completes normally with the reconnect
    // already scheduled.
    test::wait(service->startTrafficMonitoring());
    const QStringList lines = capture.linesOf(QStringLiteral("ClashAPI"));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Failed to start traffic monitoring: WebSocket handshake timed out after 200 ms")))
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Scheduling reconnect (attempt 1) in 0.05 seconds..."));
    test::wait(service->stopTrafficMonitoring());
}

// --- node switch, closing connections, delay test ---

TEST_F(ClashApiServiceTest, SelectOutboundPutsTheTagThenClosesAllConnections) {
    // The rows differ only in the answer to the DELETE. When closing connections fails, the call
    // still succeeds and the problem becomes a warning, because the node has already been
    // switched.
    const struct {
        int closeStatus;
        QString closeLine;
    } cases[] = {
        {204, QStringLiteral("All connections closed")},
        {500, QStringLiteral("Warning: Failed to close connections: Failed to close connections: 500 busy")}};
    for (const auto& c : cases) {
        capture.clear();
        ScriptedHttpServer api([&c](const ScriptedHttpServer::Request& request) {
            if (request.method == "DELETE")
                return ScriptedHttpServer::Response{c.closeStatus, c.closeStatus == 204 ? "" : "busy"};
            return ScriptedHttpServer::Response{204, {}};
        });
        auto service = serviceOn(api.port());
        test::wait(service->selectOutbound(QStringLiteral("香港 01")));
        // The order matters: connections closed before the switch could be opened again through
        // the old node.
        ASSERT_EQ(api.requests().size(), 2);
        EXPECT_EQ(api.requests()[0].method, "PUT");
        // The path holds the selector name 节点选择 in percent-encoded UTF-8, three bytes for each
        // character. The tag travels in the JSON body instead and stays unescaped there.
        EXPECT_EQ(api.requests()[0].target, "/proxies/%E8%8A%82%E7%82%B9%E9%80%89%E6%8B%A9");
        EXPECT_EQ(QString::fromUtf8(api.requests()[0].body), QStringLiteral(R"({"name":"香港 01"})"));
        EXPECT_EQ(api.requests()[1].method, "DELETE");
        EXPECT_EQ(api.requests()[1].target, "/connections");
        const QStringList lines = capture.linesOf(QStringLiteral("ClashAPI"));
        EXPECT_TRUE(lines.contains(QStringLiteral("Selected outbound: 节点选择 -> 香港 01")));
        EXPECT_TRUE(lines.contains(c.closeLine)) << lines.join('\n').toStdString();
    }
}

TEST_F(ClashApiServiceTest, ARejectedSelectionFailsWithStatusAndBody) {
    ScriptedHttpServer api([](const auto&) {
        return ScriptedHttpServer::Response{404, R"({"message":"not found"})"};
    });
    auto service = serviceOn(api.port());
    try {
        test::wait(service->selectOutbound(QStringLiteral("missing")));
        FAIL() << "expected a failure";
    } catch (const ClashApiError& e) {
        EXPECT_STREQ(e.what(), R"(Failed to select outbound: 404 {"message":"not found"})");
    }
    // Only the PUT was sent. A refused selection skips the DELETE, so open connections survive a
    // switch that did not happen.
    EXPECT_EQ(api.requests().size(), 1);
    EXPECT_TRUE(capture.contains(QStringLiteral(
        R"([ClashAPI] selectOutbound failed: Failed to select outbound: 404 {"message":"not found"})")));
}

// A control-API answer over 1 MiB is cut off as it arrives and fails the call with a typed error.
TEST_F(ClashApiServiceTest, AnAnswerOverItsLimitFailsTheCall) {
    ScriptedHttpServer api([](const auto&) {
        // Ten times the limit, with a status whose body would normally be quoted in the error
        // text.
        return ScriptedHttpServer::Response{404, QByteArray(10 * 1024 * 1024, 'x')};
    });
    auto service = serviceOn(api.port());
    try {
        test::wait(service->selectOutbound(QStringLiteral("missing")));
        FAIL() << "expected a failure";
    } catch (const ClashApiError& e) {
        EXPECT_NE(std::string(e.what()).find("the answer is larger than 1 MiB"), std::string::npos)
            << e.what();
        // The short message shows that the oversized body was not carried into it.
        EXPECT_LT(std::string(e.what()).size(), 200u);
    }
}

TEST_F(ClashApiServiceTest, TestProxyDelayAnswersThePositiveDelayOrMinusOne) {
    // A delay counts only with status 200 and a value above 0, so a 0 and a missing member are
    // both logged as failed with status 200. An unreadable body and silence take the other log
    // text, but give -1 as well.
    const struct {
        std::optional<ScriptedHttpServer::Response> answer;
        int expected;
        QString line;
    } cases[] = {
        {ScriptedHttpServer::Response{200, R"({"delay":123})"}, 123,
         QStringLiteral("Proxy 日本/01 delay: 123ms")},
        {ScriptedHttpServer::Response{200, R"({"delay":0})"}, -1,
         QStringLiteral("Proxy 日本/01 delay test failed: 200")},
        {ScriptedHttpServer::Response{200, R"({"message":"ok"})"}, -1,
         QStringLiteral("Proxy 日本/01 delay test failed: 200")},
        {ScriptedHttpServer::Response{504, R"({"message":"Timeout"})"}, -1,
         QStringLiteral("Proxy 日本/01 delay test failed: 504")},
        {ScriptedHttpServer::Response{200, "nonsense"}, -1,
         QStringLiteral("testProxyDelay failed for 日本/01: ")},
        {std::nullopt, -1,
         QStringLiteral("testProxyDelay failed for 日本/01: Delay test timed out after 500 ms")},
    };
    for (const auto& c : cases) {
        capture.clear();
        ScriptedHttpServer api([&c](const auto&) { return c.answer; });
        auto service = serviceOn(api.port());
        EXPECT_EQ(test::wait(service->testProxyDelay(QStringLiteral("日本/01"))), c.expected);
        ASSERT_EQ(api.requests().size(), 1);
        // The slash in the tag becomes %2F, so the tag remains one path segment. The 10000 is what
        // the control API is told and does not follow delayTestTimeout, whose 500 ms limit the
        // service's own wait in the last row.
        EXPECT_EQ(api.requests()[0].target,
                  "/proxies/%E6%97%A5%E6%9C%AC%2F01/"
                  "delay?url=http%3A%2F%2F127.0.0.1%3A9%2Fgenerate_204%3Fprobe%3Da%26b"
                  "&timeout=10000");
        const QStringList lines = capture.linesOf(QStringLiteral("ClashAPI"));
        ASSERT_FALSE(lines.isEmpty());
        // Only the start is compared, because the line for the unreadable body goes on with the
        // parser's own message.
        EXPECT_TRUE(lines.last().startsWith(c.line)) << lines.last().toStdString();
    }
    ClashApiService uninitialised(preferences, secureStore, settings, fastTiming());
    EXPECT_EQ(test::wait(uninitialised.testProxyDelay(QStringLiteral("x"))), -1);
}

} // namespace
