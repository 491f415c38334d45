// SPX burst: N concurrent SPX.get calls of one small endpoint against one devstack listener for several
// burst sizes, beside references measured in the same run against the same listener: h2load on the
// devstack's unsigned bench path (the same sealed answer, so the same server work) and curl with key
// pinning started once per request (what a naive client pays). Per size it reports the client's CPU time
// per request, which should stay flat as the burst grows, and the devstack's CPU time per request on the
// signed path (the SPX burst) and on the bench path (the h2load run).
#include "devstack/devstack_process.h"
#include "process_memory.h"

#include "channel/secure_proxy.h"
#include "config/settings.h"
#include "infra/preference_store.h"
#include "transport/openssl_exit.h"
#include "transport/pinned_h2_http_client.h"
#include "transport/pinned_ip_h2_connection_manager.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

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

// User plus system CPU time of this process, in microseconds.
long long cpuMicros() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

// User plus system CPU time of another process (the devstack), in microseconds; -1 when unreadable.
long long processCpuMicros(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the parenthesised command name; utime and stime are the 14th and 15th fields overall.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const long long ticks = fields[11].toLongLong() + fields[12].toLongLong();
    return ticks * 1000000LL / sysconf(_SC_CLK_TCK);
}

QList<int> burstSizes(const char* text) {
    QList<int> sizes;
    for (const QString& part : QString::fromLatin1(text).split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (const int n = part.trimmed().toInt(); n > 0)
            sizes.append(n);
    return sizes;
}

} // namespace

int main(int argc, char** argv) {
    solvane::skipOpenSslCleanupAtExit();
    QCoreApplication app(argc, argv);
    const QList<int> sizes = burstSizes(argc > 1 ? argv[1] : "200,2000,10000");
    const int curlRuns = argc > 2 ? std::atoi(argv[2]) : 20;

    test::DevstackProcess devstack;
    const Settings settings = Settings::fromFile(devstack.profilePath());
    const QString front = settings.frontHost;
    QTemporaryDir dir;
    SPX spx(settings, std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("prefs.ini"))));
    spx.setFallbackResolver(fallbackAddresses);
    QCoro::waitFor(prime(&spx)); // the route: first launch, fallback listener 127.0.0.21
    // One unmeasured burst first, as benchmarks warm up: the first burst of a process also pays for growing
    // the heap and for first use of the code and of the reader's buffers, which is not a cost per call.
    QCoro::waitFor(burst(&spx, 200));
    auto* client = dynamic_cast<PinnedH2HttpClient*>(spx.bypassClient().get());

    std::printf("SPX burst: concurrent SPX.get(/getdns), signed, sealed answers decrypted, one connection\n");
    // CPU us/req: this client's CPU time per SPX request. Server us/req: the devstack's CPU time per request
    // while it answers the SPX burst (signed path) and the h2load run (bench path).
    // peak MiB: this client's peak resident memory during the burst; KiB/req: its growth over the resident
    // memory before the burst, per request (most requests wait for a stream slot at the peak).
    std::printf("%8s %10s %12s %14s %8s %12s %14s %14s %9s %8s\n", "burst", "SPX req/s", "h2load req/s",
                "SPX/h2load", "ok", "CPU us/req", "srv us/req SPX", "srv us/req h2l", "peak MiB", "KiB/req");
    const qint64 serverPid = devstack.processId();
    bool allOk = true;
    for (const int count : sizes) {
        const qint64 residentBefore = bench::residentKb();
        bench::resetPeakResident();
        const long long cpuBefore = cpuMicros();
        const long long serverBefore = processCpuMicros(serverPid);
        QElapsedTimer timer;
        timer.start();
        const int ok = QCoro::waitFor(burst(&spx, count));
        const qint64 spxNs = timer.nsecsElapsed();
        const double cpuPerRequest = double(cpuMicros() - cpuBefore) / count;
        const qint64 peak = bench::peakResidentKb();
        const long long serverAfterSpx = processCpuMicros(serverPid);

        // h2load: one connection, the same listener, the unsigned bench path with the same sealed answer.
        const auto h2 = test::runTool(QStringLiteral("h2load"),
                                      {QStringLiteral("-n"), QString::number(count), QStringLiteral("-c"),
                                       QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("256"),
                                       QStringLiteral("--connect-to=127.0.0.21:443"),
                                       QStringLiteral("https://%1/pbxproj/bench").arg(front)},
                                      {}, 600000);
        const auto match =
            QRegularExpression(QStringLiteral(R"(finished in ([0-9.]+)(ms|s), ([0-9.]+) req/s)"))
                .match(QString::fromStdString(h2.out));
        // h2load's own counts: a run whose requests failed or were not answered 2xx measures nothing.
        const auto counts =
            QRegularExpression(
                QStringLiteral(R"(requests: \d+ total, \d+ started, \d+ done, (\d+) succeeded)"))
                .match(QString::fromStdString(h2.out));
        const auto statuses = QRegularExpression(QStringLiteral(R"(status codes: (\d+) 2xx)"))
                                  .match(QString::fromStdString(h2.out));
        const int h2Succeeded = counts.hasMatch() ? counts.captured(1).toInt() : 0;
        const int h2Ok = statuses.hasMatch() ? statuses.captured(1).toInt() : 0;
        const bool h2Valid = h2.exitCode == 0 && h2Succeeded == count && h2Ok == count;
        const double h2loadRps = match.hasMatch() && h2Valid ? match.captured(3).toDouble() : 0.0;
        const long long serverAfterH2load = processCpuMicros(serverPid);
        const double spxRps = requestsPerSecond(count, spxNs);
        std::printf(
            "%8d %10.0f %12.0f %14.2f %8d %12.1f %14.1f %14.1f %9.1f %8.2f%s\n", count, spxRps, h2loadRps,
            h2loadRps > 0 ? spxRps / h2loadRps : 0.0, ok, cpuPerRequest,
            double(serverAfterSpx - serverBefore) / count, double(serverAfterH2load - serverAfterSpx) / count,
            double(peak) / 1024, double(peak - residentBefore) / count,
            h2Valid ? ""
                    : qPrintable(QStringLiteral("  [h2load: exit %1, %2 of %3 succeeded, %4 answered 2xx]")
                                     .arg(h2.exitCode)
                                     .arg(h2Succeeded)
                                     .arg(count)
                                     .arg(h2Ok)));
        allOk = allOk && ok == count && h2Valid;
    }
    const int handshakes = client ? client->pool().connectCount() : -1;
    std::printf("TLS handshakes: %d (expected 1)\n", handshakes);

    // curl: a new process, TCP connection, TLS handshake and key pin check per request.
    if (curlRuns > 0) {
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
                 QStringLiteral("https://%1/pbxproj/bench").arg(front)});
            curlOk += r.exitCode == 0 ? 1 : 0;
        }
        std::printf("curl reference: %.1f req/s (%d/%d runs ok, one process and handshake each)\n",
                    requestsPerSecond(curlRuns, curlTimer.nsecsElapsed()), curlOk, curlRuns);
    }
    return allOk && handshakes == 1 ? 0 : 1;
}
