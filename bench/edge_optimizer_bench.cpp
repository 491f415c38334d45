// Edge search: the optimiser's decision time over the devstack's first 45 edges (known handshake delays and
// rates, some refusing, some stalling) beside its physical bound measured in the same run. The bound tests
// every address alone with blocking sockets and adds what the three stages cannot avoid: the slowest test of
// each stage-1 and stage-2 batch of 20, then the stage-3 downloads one after another.
#include "devstack/devstack_process.h"

#include "config/settings.h"
#include "edge/cloudflare_ip_optimizer.h"
#include "support/wait.h"
#include "transport/openssl_exit.h"
#include "transport/trusted_certificates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace solvane;

namespace {

constexpr quint16 kPort = 8443;
const QString kSni = QStringLiteral("cdn-a.solvane.test");

// The three timings come from separate connections, each dialled anew with its own clock. Fields
// left at their defaults mark the step where the address dropped out, and later steps are then
// never tried.
struct Alone {
    QString ip;
    qint64 connectMs = -1;   // -1: refused
    qint64 handshakeMs = -1; // connect plus handshake; -1: failed
    qint64 stage2CostMs = 0; // what the address costs its stage-2 batch, success or not
    qint64 downloadMs = -1;  // -1: failed, or not finished within the download limit
    qint64 downloadCostMs = 0;
    qint64 bytes = 0;
};

// Must run before the socket connects, because the handshake uses the configuration it finds then.
// The list replaces the socket's CA certificates rather than adding to them; an empty list keeps
// Qt's defaults.
void trust(QSslSocket& socket, const QList<QSslCertificate>& cas) {
    if (cas.isEmpty())
        return;
    QSslConfiguration config = socket.sslConfiguration();
    config.setCaCertificates(cas);
    socket.setSslConfiguration(config);
}

// Tests one address alone under the optimiser's own limits, so that the bound follows its rules.
Alone measure(const QString& ip, const QList<QSslCertificate>& cas, const CFIPOptimizerLimits& limits) {
    const int connectLimitMs = int(limits.connectTimeout.count());
    const int handshakeLimitMs = int(limits.handshakeTimeout.count());
    const qint64 downloadLimitMs = limits.downloadLimit.count();
    Alone a{ip};
    QElapsedTimer clock;
    {
        QTcpSocket socket;
        clock.start();
        socket.connectToHost(ip, kPort);
        if (socket.waitForConnected(connectLimitMs))
            a.connectMs = clock.elapsed();
    }
    if (a.connectMs < 0)
        return a;
    {
        QSslSocket socket;
        trust(socket, cas);
        clock.start();
        // Dials the bare address but passes the host name as the peer name, so the certificate is
        // checked against the name and not the IP.
        socket.connectToHostEncrypted(ip, kPort, kSni);
        const bool connected = socket.waitForConnected(connectLimitMs);
        // The handshake limit counts from the end of the connect, so this moment is kept to work
        // out the latest end of a failed test.
        const qint64 connectedAt = clock.elapsed();
        if (connected && socket.waitForEncrypted(handshakeLimitMs))
            a.handshakeMs = clock.elapsed();
        // A failed handshake still holds up its batch. With a connect done at 2 ms and a limit of
        // 3000 ms, a stalling address costs at most 3002 ms; the minimum cuts off any overshoot of
        // the blocking wait.
        a.stage2CostMs = a.handshakeMs >= 0
                             ? a.handshakeMs
                             : std::min<qint64>(clock.elapsed(), connectedAt + handshakeLimitMs);
    }
    if (a.handshakeMs < 0)
        return a;
    QSslSocket socket;
    trust(socket, cas);
    // The clock restarts before the new connection, so the download time includes its connect and
    // handshake.
    clock.start();
    socket.connectToHostEncrypted(ip, kPort, kSni);
    if (!socket.waitForConnected(connectLimitMs) || !socket.waitForEncrypted(handshakeLimitMs))
        return a;
    socket.write(
        QStringLiteral("GET /cdn-cgi/trace HTTP/1.1\r\nHost: %1\r\nUser-Agent: CF-IP-Optimizer/1.0\r\n"
                       "Connection: close\r\n\r\n")
            .arg(kSni)
            .toUtf8());
    const auto inactivity = qint64(limits.readInactivity.count());
    // Each wait is the shorter of the inactivity limit and the time left: with a limit of 5000 ms,
    // 4200 ms gone and an inactivity limit of 2000 ms, it waits 800 ms. The loop ends on a close,
    // on silence or at the limit.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < downloadLimitMs &&
           socket.waitForReadyRead(int(std::min(inactivity, downloadLimitMs - clock.elapsed()))))
        a.bytes += socket.readAll().size();
    // Takes what is still buffered when the loop ends. The count covers the whole response,
    // headers included.
    a.bytes += socket.readAll().size();
    a.downloadCostMs = std::min(clock.elapsed(), downloadLimitMs);
    // The request asks the server to close when done, so only a close before the limit counts as
    // finished. A silent server leaves the socket connected and the time at -1, though its cost is
    // already recorded.
    if (socket.state() != QAbstractSocket::ConnectedState && clock.elapsed() < downloadLimitMs)
        a.downloadMs = clock.elapsed();
    return a;
}

// Tests within a batch run side by side and batches run in turn, so each batch adds only its
// slowest test. Costs 5, 9, 3 in batches of 2 give 9 + 3 = 12.
qint64 batchedCost(const std::vector<const Alone*>& tests, std::size_t batch, qint64 (*cost)(const Alone&)) {
    qint64 total = 0;
    for (std::size_t start = 0; start < tests.size(); start += batch) {
        qint64 slowest = 0;
        for (std::size_t i = start; i < std::min(tests.size(), start + batch); ++i)
            slowest = std::max(slowest, cost(*tests[i]));
        total += slowest;
    }
    return total;
}

} // namespace

int main(int argc, char** argv) {
    solvane::skipOpenSslCleanupAtExit();
    QCoreApplication app(argc, argv);
    test::DevstackProcess devstack;
    const Settings settings = Settings::fromFile(devstack.profilePath());
    QStringList ips;
    for (int i = 1; i <= 45; ++i)
        ips << QStringLiteral("127.0.1.%1").arg(i);

    const CloudflareIPOptimizer optimizer = test::wait(CloudflareIPOptimizer::fromSettings(settings));
    const CFIPOptimizerLimits& limits = optimizer.limits();
    const std::size_t batch = std::size_t(limits.batchSize);
    QElapsedTimer clock;
    clock.start();
    const auto chosen = test::wait(optimizer.findBestIP(ips, {}, kPort, kSni));
    const qint64 decisionMs = clock.elapsed();

    const QList<QSslCertificate> cas = trustedCaCertificates(settings.extraCaBundle);
    std::vector<Alone> alone;
    for (const QString& ip : ips)
        alone.push_back(measure(ip, cas, limits));

    std::vector<const Alone*> all;
    // These lists point into the vector of measurements, which must not grow from here on.
    for (const Alone& a : alone)
        all.push_back(&a);
    const qint64 stage1 =
        batchedCost(all, batch, [](const Alone& a) { return a.connectMs < 0 ? qint64(0) : a.connectMs; });

    std::vector<const Alone*> passed1;
    for (const Alone& a : alone)
        if (a.connectMs >= 0 && a.connectMs < limits.stage1MaxLatency)
            passed1.push_back(&a);
    // Loopback times in whole milliseconds tie often; the stable sort keeps tied addresses in
    // their input order. Sorting comes before the cut so that the slowest are dropped, and the
    // minimum keeps the resize from adding null pointers.
    std::stable_sort(passed1.begin(), passed1.end(),
                     [](const Alone* l, const Alone* r) { return l->connectMs < r->connectMs; });
    passed1.resize(std::min<std::size_t>(passed1.size(),
                                         std::size_t(CloudflareIPOptimizer::stage2Quota(int(ips.size())))));
    const qint64 stage2 = batchedCost(passed1, batch, [](const Alone& a) { return a.stage2CostMs; });

    std::vector<const Alone*> passed2;
    // The latency adds the plain connect to the second connection's connect plus handshake: 1 ms
    // and 120 ms give 121 ms.
    for (const Alone* a : passed1)
        if (a->handshakeMs >= 0 && a->connectMs + a->handshakeMs < limits.stage2MaxLatency)
            passed2.push_back(a);
    std::stable_sort(passed2.begin(), passed2.end(), [](const Alone* l, const Alone* r) {
        return l->connectMs + l->handshakeMs < r->connectMs + r->handshakeMs;
    });
    passed2.resize(std::min<std::size_t>(passed2.size(), std::size_t(limits.stage3Candidates)));
    qint64 stage3 = 0;
    const Alone* trueBest = nullptr;
    double bestScore = -1;
    for (const Alone* a : passed2) {
        // Added before the check below, since a failed download takes up its time too.
        stage3 += a->downloadCostMs;
        // Skips failed downloads and also a time of 0 ms, which would divide by zero in the speed.
        if (a->downloadMs <= 0)
            continue;
        // The speed is in KiB per second: 512000 bytes in 2000 ms are 256 bytes per ms, which
        // gives 250.
        const CFIPTestResult result{a->ip,
                                    int(a->connectMs + a->handshakeMs),
                                    double(a->bytes) / double(a->downloadMs) * 1000.0 / 1024.0,
                                    true,
                                    {}};
        // On equal scores the earlier candidate stays, which is the one with the lower or equal
        // latency.
        if (result.score() > bestScore) {
            bestScore = result.score();
            trueBest = a;
        }
    }
    // A search ends at its limit whatever is left to test.
    const qint64 bound = std::min(stage1 + stage2 + stage3, qint64(limits.searchLimit.count()));

    std::printf("edge search over %lld devstack edges (port %d, %s)\n", static_cast<long long>(ips.size()),
                kPort, qPrintable(kSni));
    std::printf("  decision time       %6lld ms\n", static_cast<long long>(decisionMs));
    std::printf("  physical bound      %6lld ms  (stage 1 %lld + stage 2 %lld + stage 3 %lld)\n",
                static_cast<long long>(bound), static_cast<long long>(stage1), static_cast<long long>(stage2),
                static_cast<long long>(stage3));
    std::printf("  ratio               %6.2f\n", bound > 0 ? double(decisionMs) / double(bound) : 0.0);
    std::printf("  chosen              %s\n", chosen ? qPrintable(*chosen) : "none");
    std::printf("  best measured alone %s\n", trueBest ? qPrintable(trueBest->ip) : "none");
    std::printf("  designed best       127.0.1.9 -> %s\n",
                chosen && *chosen == QStringLiteral("127.0.1.9") ? "won" : "missed");
    if (!chosen || *chosen != QStringLiteral("127.0.1.9"))
        std::printf(
            "  (loopback connects all take under a millisecond, so stage 1 passes an arbitrary %d of the\n"
            "   edges that accept; the designed best wins whenever it is among them)\n",
            CloudflareIPOptimizer::stage2Quota(int(ips.size())));
    // Success means that the search chose some address; missing the designed best is printed but
    // does not fail the run.
    return chosen ? 0 : 1;
}
