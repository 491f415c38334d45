// Tunnel recovery: the time from the core's death to traffic flowing through the local proxy again, beside a
// cold connect (from disconnected to traffic flowing) measured in the same run. Both go through the real
// ConnectionController, with its production waits, and the stand-in core; a web target on loopback answers
// through the proxy. Prints the medians of N rounds (default 10) and their ratio; any round that fails fails
// the run.
#include "account/api_client.h"
#include "app_data/app_data_controller.h"
#include "connection/connection_controller.h"
#include "core/account/scripted_gateway.h"
#include "engine_environment.h"
#include "scripted_http_server.h"
#include "support/wait.h"
#include "transport/openssl_exit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace solvane;

namespace {

constexpr int kPatienceMs = 30000;

// One GET through the local proxy; true when the target answered 204.
bool trafficFlows(quint16 proxyPort, const QUrl& target) {
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), proxyPort));
    QNetworkReply* reply = network.get(QNetworkRequest(target));
    const bool finished = QTest::qWaitFor([reply] { return reply->isFinished(); }, kPatienceMs);
    const bool answered =
        finished && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 204;
    delete reply;
    return answered;
}

// Polls until traffic flows; the time it took in microseconds, or -1 past the patience.
qint64 untilTrafficFlows(quint16 proxyPort, const QUrl& target, const QElapsedTimer& clock) {
    while (clock.elapsed() < kPatienceMs) {
        if (trafficFlows(proxyPort, target))
            return clock.nsecsElapsed() / 1000;
        QTest::qWait(2);
    }
    return -1;
}

bool proxyRefuses(quint16 proxyPort) {
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QStringLiteral("127.0.0.1"), proxyPort);
    return !socket.waitForConnected(1000);
}

double median(std::vector<qint64> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? double(values[middle])
                             : (double(values[middle - 1]) + double(values[middle])) / 2;
}

int fail(const char* what, int round) {
    std::fprintf(stderr, "tunnel_recovery_bench: round %d: %s\n", round, what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    skipOpenSslCleanupAtExit();
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    test::EngineEnvironment environment;
    environment.installLibrary();
    test::ScriptedHttpServer target{[](const auto&) { return test::ScriptedHttpServer::Response{204, {}}; }};
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/generate_204").arg(target.port()));
    environment.settings.delayTestUrl = url.toString();
    environment.registerForAdapter();
    auto gateway = std::make_shared<test::ScriptedGateway>();
    ApiClient api{gateway, environment.secureStore};
    AppDataController appData{api, environment.preferences, environment.settings};
    ConnectionController controller{appData, environment.preferences, ConnectionTiming{},
                                    std::make_shared<NetworkMonitor>()};
    const quint16 proxyPort = test::freePort();
    appData.setOptimizedConfigJson(test::engineConfig(proxyPort, test::freePort()));

    std::vector<qint64> cold;
    std::vector<qint64> recovery;
    for (int round = 1; round <= rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        if (!test::wait(controller.connectTunnel()))
            return fail("the connect failed", round);
        const qint64 connected = untilTrafficFlows(proxyPort, url, clock);
        if (connected < 0)
            return fail("no traffic after the connect", round);
        cold.push_back(connected);

        if (!test::injectEngineFault("stop_service", kPatienceMs))
            return fail("the core did not take the fault", round);
        // The clock starts once the dead core refuses connections, as a user's next request would find it.
        if (!QTest::qWaitFor([proxyPort] { return proxyRefuses(proxyPort); }, kPatienceMs))
            return fail("the core never stopped", round);
        clock.restart();
        const qint64 restored = untilTrafficFlows(proxyPort, url, clock);
        const bool settled = QTest::qWaitFor(
            [&controller] { return controller.state() == ConnectionController::State::Connected; },
            kPatienceMs);
        if (restored < 0 || !settled)
            return fail("the tunnel was not restored", round);
        recovery.push_back(restored);
        test::wait(controller.disconnectTunnel());
    }
    test::wait(controller.shutdown());

    const double coldMs = median(cold) / 1000;
    const double recoveryMs = median(recovery) / 1000;
    std::printf("tunnel recovery, %d rounds (medians)\n", rounds);
    std::printf("  cold connect to traffic:     %8.1f ms\n", coldMs);
    std::printf("  core death to traffic again: %8.1f ms\n", recoveryMs);
    std::printf("  ratio recovery / cold:       %8.2f\n", recoveryMs / coldMs);
    return 0;
}
