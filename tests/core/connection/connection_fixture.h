/*
 * Gives each test a whole connection stack on loopback ports. SetUp registers the engine
 * environment and starts recording notices, the test calls prepareConfiguration() and connects
 * through the controller, and TearDown shuts the controller down before the environment is
 * unregistered. The result can be seen from three sides: the controller's state and notices, the
 * engine's control API, and a request sent through the local proxy. The waiting helpers run the Qt
 * event loop, so timers and replies on the test's thread go on being served meanwhile.
 */
#pragma once

// ConnectionController over the real service adapter and the stand-in core, with a delay-test target, the
// notices it emitted, an injectable network monitor and the stand-in core's fault switches at hand.

#include "connection/connection_controller.h"

#include "account/api_client.h"
#include "app_data/app_data_controller.h"
#include "core/account/scripted_gateway.h"
#include "engine_control/clash_api_service.h"
#include "engine_control/singbox_service_adapter.h"
#include "engine_environment.h"
#include "infra/log.h"
#include "scripted_http_server.h"
#include "support/wait.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>

namespace solvane::test {

using namespace std::chrono_literals;

struct Notice {
    QString text;
    int durationMs = 0;
    ConnectionController::Tone tone = ConnectionController::Tone::Normal;
};

class ConnectionFixture : public testing::Test {
protected:
    // Milliseconds, and only an upper bound: the waits end as soon as their condition holds.
    static constexpr int kPatience = 30000;

    void SetUp() override {
        environment.installLibrary();
        // The target's port is known only once generate204 is listening, so the URL is filled in
        // here, before a test can connect.
        environment.settings.delayTestUrl =
            QStringLiteral("http://127.0.0.1:%1/generate_204").arg(generate204.port());
        environment.registerForAdapter();
        QObject::connect(&controller, &ConnectionController::notice,
                         [this](const QString& text, int durationMs, ConnectionController::Tone tone) {
                             notices.append({text, durationMs, tone});
                         });
    }
    void TearDown() override {
        // Waited for, so that the engine has stopped before the adapter loses its environment. It
        // also runs after tests that shut down themselves, so shutdown() has to bear a second
        // call.
        test::wait(controller.shutdown());
        EngineEnvironment::unregisterFromAdapter();
    }

    void prepareConfiguration() {
        // The control port is new on each call, but mixedPort stays the same for the whole test,
        // because trafficFlows() and the port checks rely on it.
        appData.setOptimizedConfigJson(test::engineConfig(mixedPort, test::freePort()));
    }

    // A request to the running engine's control API; returns the HTTP status (0 when there was no answer).
    int controlApi(const QByteArray& verb, const QString& path) {
        ClashApiService& control = SingBoxServiceAdapter::getClashApiService();
        QNetworkAccessManager network;
        // Keeps a proxy configured on the machine from taking requests meant for loopback.
        network.setProxy(QNetworkProxy::NoProxy);
        // The path is appended as text, so it must begin with a slash and already be
        // percent-encoded.
        QNetworkRequest request(QUrl(control.getBaseUrl().toString() + path));
        for (const auto& [name, value] : control.getHeaders())
            request.setRawHeader(name, value);
        QNetworkReply* reply = network.sendCustomRequest(request, verb);
        EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, kPatience));
        // Without an answer the attribute is an invalid QVariant, and toInt() makes that 0.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Kept in a member because the return value is taken by the status; the next call
        // overwrites it.
        lastBody = reply->readAll();
        delete reply;
        return status;
    }

    // Asks the stand-in core for a fault: "stop_service", "close_proxy" or "silence_api".
    void injectFault(const char* fault) { ASSERT_TRUE(test::injectEngineFault(fault, kPatience)) << fault; }

    // The delay-test target fetched through the local proxy: true when it answered 204 through the tunnel.
    bool trafficFlows() {
        // A new manager per call has no kept-alive connection, so the request has to go through
        // the proxy as it is now.
        QNetworkAccessManager network;
        network.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), mixedPort));
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl(environment.settings.delayTestUrl)));
        const bool finished = QTest::qWaitFor([reply] { return reply->isFinished(); }, kPatience);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        delete reply;
        return finished && status == 204;
    }

    // The probe socket is closed on return, so the answer holds for that moment only and the port
    // can be used straight afterwards.
    static bool portFree(quint16 port) {
        QTcpServer server;
        return server.listen(QHostAddress::LocalHost, port);
    }

    bool waitForState(ConnectionController::State state, int patience = kPatience) {
        return QTest::qWaitFor([this, state] { return controller.state() == state; }, patience);
    }

    bool noticeStartsWith(const QString& prefix) const {
        for (const Notice& notice : notices)
            if (notice.text.startsWith(prefix))
                return true;
        return false;
    }

    // The order of these members matters: api needs the environment and gateway, appData needs
    // api, and controller needs appData, timing and monitor. Destruction runs backwards, so the
    // controller goes before the objects it was given.
    EngineEnvironment environment;
    ScriptedHttpServer generate204{[](const auto&) { return ScriptedHttpServer::Response{204, {}}; }};
    LogCapture capture;
    std::shared_ptr<test::ScriptedGateway> gateway = std::make_shared<test::ScriptedGateway>();
    ApiClient api{gateway, environment.secureStore};
    AppDataController appData{api, environment.preferences, environment.settings};
    // Short times let health checks and recovery play out within a test. The health limit spans
    // five health intervals (1500 / 300), and the backoff may grow to four times its first value.
    ConnectionTiming timing{.tick = 50ms,
                            .apiReadyPoll = 20ms,
                            .pendingSelectionPolls = 30,
                            .latencyTestPolls = 20,
                            .healthInterval = 300ms,
                            .healthLimit = 1500ms,
                            .recoveryBackoff = 100ms,
                            .recoveryBackoffMax = 400ms};
    // Shared with the controller, so a test can act on the very monitor the controller listens to.
    std::shared_ptr<NetworkMonitor> monitor = std::make_shared<NetworkMonitor>();
    ConnectionController controller{appData, environment.preferences, timing, monitor};
    quint16 mixedPort = test::freePort();
    QList<Notice> notices;
    QByteArray lastBody;
};

} // namespace solvane::test
