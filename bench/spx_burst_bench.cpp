// SPX burst: N concurrent SPX.get calls of one small endpoint against one devstack listener, beside two
// references measured in the same run against the same listener: h2load (the raw HTTP/2 ceiling of the
// server) and curl with key pinning started once per request (what a naive client pays).
#include "devstack/devstack_process.h"

#include "config/settings.h"
#include "infra/preference_store.h"
#include "network/pinned_h2_http_client.h"
#include "network/pinned_ip_h2_connection_manager.h"
#include "network/secure_proxy.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace solvane;

namespace {

QCoro::Task<QStringList> fallbackAddresses() {
    co_return QStringList{QStringLiteral("127.0.0.21")};
}

QCoro::Task<int> burst(SPX* spx, int count) {
    std::vector<QCoro::Task<std::optional<nlohmann::ordered_json>>> calls;
    calls.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        calls.push_back(spx->get(QStringLiteral("/getdns")));
    int ok = 0;
    for (auto& call : calls)
        if (const auto answer = co_await std::move(call); answer && answer->contains("domains"))
            ++ok;
    co_return ok;
}

QCoro::Task<int> prime(SPX* spx) {
    co_await spx->bootstrap();
    co_return 0;
}

double requestsPerSecond(int count, qint64 nanoseconds) {
    return count * 1e9 / static_cast<double>(nanoseconds);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const int curlRuns = argc > 2 ? std::atoi(argv[2]) : 50;

    test::DevstackProcess devstack;
    const Settings settings = Settings::fromFile(devstack.profilePath());
    const QString front = settings.frontHost;
    QTemporaryDir dir;
    SPX spx(settings, std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("prefs.ini"))));
    spx.setFallbackResolver(fallbackAddresses);
    QCoro::waitFor(prime(&spx)); // the route: first launch, fallback listener 127.0.0.21
    auto* client = dynamic_cast<PinnedH2HttpClient*>(spx.bypassClient().get());

    QElapsedTimer timer;
    timer.start();
    const int ok = QCoro::waitFor(burst(&spx, count));
    const qint64 spxNs = timer.nsecsElapsed();
    const int handshakes = client ? client->pool().connectCount() : -1;

    // h2load: one connection, the same listener, the unsigned /healthz (it cannot sign).
    const auto h2 = test::runTool(QStringLiteral("h2load"),
                                  {QStringLiteral("-n"), QString::number(count), QStringLiteral("-c"),
                                   QStringLiteral("1"), QStringLiteral("-m"), QString::number(count),
                                   QStringLiteral("--connect-to=127.0.0.21:443"),
                                   QStringLiteral("https://%1/pbxproj/healthz").arg(front)});
    const auto match = QRegularExpression(QStringLiteral(R"(finished in ([0-9.]+)(ms|s), ([0-9.]+) req/s)"))
                           .match(QString::fromStdString(h2.out));
    const double h2loadRps = match.hasMatch() ? match.captured(3).toDouble() : 0.0;

    // curl: a new process, TCP connection, TLS handshake and key pin check per request.
    QElapsedTimer curlTimer;
    curlTimer.start();
    int curlOk = 0;
    for (int i = 0; i < curlRuns; ++i) {
        const auto r = test::runTool(
            QStringLiteral("curl"),
            {QStringLiteral("-s"), QStringLiteral("-k"), QStringLiteral("--http2"), QStringLiteral("-o"),
             QStringLiteral("/dev/null"), QStringLiteral("--pinnedpubkey"),
             QStringLiteral("sha256//") + settings.defaultPinSha, QStringLiteral("--connect-to"),
             QStringLiteral("%1:443:127.0.0.21:443").arg(front),
             QStringLiteral("https://%1/pbxproj/healthz").arg(front)});
        curlOk += r.exitCode == 0 ? 1 : 0;
    }
    const qint64 curlNs = curlTimer.nsecsElapsed();

    const double spxRps = requestsPerSecond(count, spxNs);
    const double curlRps = requestsPerSecond(curlRuns, curlNs);
    std::printf("SPX burst: %d concurrent SPX.get(/getdns) (signed, sealed answers decrypted), %d ok\n",
                count, ok);
    std::printf("  wall time        %.1f ms\n", static_cast<double>(spxNs) / 1e6);
    std::printf("  TLS handshakes   %d (expected 1)\n", handshakes);
    std::printf("  requests/s       %.0f\n", spxRps);
    std::printf("h2load reference:  %.0f req/s (%d requests, 1 connection, /healthz)%s\n", h2loadRps, count,
                h2.exitCode == 0 ? "" : " [h2load failed]");
    std::printf("curl reference:    %.1f req/s (%d/%d runs ok, one process and handshake each)\n", curlRps,
                curlOk, curlRuns);
    std::printf("ratios: SPX/h2load = %.2f, SPX/curl = %.1f\n", h2loadRps > 0 ? spxRps / h2loadRps : 0.0,
                curlRps > 0 ? spxRps / curlRps : 0.0);
    return ok == count && handshakes == 1 ? 0 : 1;
}
