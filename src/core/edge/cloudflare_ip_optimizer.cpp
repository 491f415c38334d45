#include "edge/cloudflare_ip_optimizer.h"

#include "config/settings.h"
#include "infra/log.h"
#include "transport/socket_waits.h"
#include "transport/transport_error.h"
#include "transport/trusted_certificates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace solvane {
namespace {

const QString kTag = QStringLiteral("CF IP Optimizer");
const QString kGeneratorTag = QStringLiteral("CF IP Generator");
const QString kSeparator = QStringLiteral("========================================");
// In ms. The stage filters check the success flag as well, so a failed test stays out even if a
// latency limit is raised above this value.
constexpr int kFailedLatency = 9999;

// The handlers catch std::exception, so the TLS case has to be found by a cast before its fuller
// text can be used.
QString errorText(const std::exception& error) {
    if (const auto* tls = dynamic_cast<const TlsError*>(&error))
        return tls->textForm();
    return QString::fromUtf8(error.what());
}

// Caps the 64-bit reading before narrowing it, so a very long wait cannot wrap to a negative
// latency.
int elapsedMs(const QElapsedTimer& stopwatch) {
    return int(std::min<qint64>(stopwatch.elapsed(), std::numeric_limits<int>::max()));
}

QString twoDecimals(double value) {
    return QString::number(value, 'f', 2);
}

// Stops the waits of a search or of one test: its token is cancelled with the token it follows or once
// `limit` (none when zero) has passed, whichever comes first; expired() tells the second.
class StopAfter {
public:
    // The callback holds its own copy of the token and relies on copies sharing one cancelled
    // state. It cancels without touching expired_, which is how the two causes stay apart.
    StopAfter(const CancelToken& follows, std::chrono::milliseconds limit)
        : link_(follows.onCancel([token = token_]() mutable { token.cancel(); })) {
        timer_.setSingleShot(true);
        // Qt's default coarse timer may be off by 5 %, which is 400 ms on a limit of 8000 ms.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // If the followed token was cancelled first, the timeout must not claim the stop:
            // expired() stays false and the search counts as cancelled, not as over its limit.
            if (token_.isCancelled())
                return;
            // Set before the cancel, so that code woken by the cancellation already finds
            // expired() true.
            expired_ = true;
            token_.cancel();
        });
        // A single-shot timer started with zero would fire on the next pass of the event loop, so
        // "no limit" has to mean not starting it.
        if (limit.count() > 0)
            timer_.start(limit);
    }
    // The timeout handler holds this object's address, so the object must stay where it was built.
    StopAfter(const StopAfter&) = delete;
    StopAfter& operator=(const StopAfter&) = delete;

    const CancelToken& token() const { return token_; }
    bool expired() const { return expired_; }

private:
    // Declared before link_ because members are initialized in this order and the callback
    // registered for link_ copies the token.
    CancelToken token_;
    CancelToken::Registration link_;
    QTimer timer_;
    bool expired_ = false;
};

} // namespace

// Looks for the Chinese region words anywhere in the label. A label written as "Tokyo", or an
// empty one, does not match and is searched with the later group.
bool CFIPRange::isAsiaPacific() const {
    for (const char* marker : {"亚太", "香港", "东京", "新加坡"})
        if (label.contains(QString::fromUtf8(marker)))
            return true;
    return false;
}

// Speed dominates: 100 ms and 500 KB/s give 10 × 0.3 + 350 = 353, and halving the latency to 50 ms
// adds just 3 points, as much as about 4.3 KB/s more speed. The latency check also keeps the
// division away from zero.
double CFIPTestResult::score() const {
    if (!success || latency <= 0)
        return 0;
    return (1000.0 / latency) * 0.3 + speed * 0.7;
}

QString CFIPTestResult::toString() const {
    // Both texts go into one arg() call, which fills the markers in a single pass, so a percent
    // sign inside the error text is not taken for a marker.
    if (!success)
        return QStringLiteral("CFIPTestResult(ip: %1, success: false, error: %2)")
            .arg(ip, error.value_or(QStringLiteral("null")));
    return QStringLiteral("CFIPTestResult(ip: %1, latency: %2ms, speed: %3 KB/s, score: %4)")
        .arg(ip)
        .arg(latency)
        .arg(twoDecimals(speed), twoDecimals(score()));
}

CloudflareIPOptimizer::CloudflareIPOptimizer(QList<CFIPRange> ranges, QStringList defaultIps,
                                             QList<QSslCertificate> caCertificates, Limits limits,
                                             CancelToken cancel)
    : ranges_(std::move(ranges)), defaultIps_(std::move(defaultIps)),
      caCertificates_(std::move(caCertificates)), limits_(limits), cancel_(std::move(cancel)) {}

// Takes its arguments by value because the coroutine may suspend while the certificates load, and
// references to the caller's objects could dangle by then.
QCoro::Task<CloudflareIPOptimizer> CloudflareIPOptimizer::fromSettings(Settings settings, Limits limits,
                                                                       CancelToken cancel) {
    co_return CloudflareIPOptimizer(parseRanges(settings.edgeRanges), settings.defaultEdgeIps,
                                    co_await trustedCaCertificatesAsync(settings.extraCaBundle), limits,
                                    std::move(cancel));
}

QList<CFIPRange> CloudflareIPOptimizer::parseRanges(const QStringList& entries) {
    QList<CFIPRange> ranges;
    for (const QString& entry : entries) {
        const QString trimmed = entry.trimmed();
        if (trimmed.isEmpty())
            continue;
        const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
        if (space < 0)
            ranges.append({trimmed, QString()});
        else
            ranges.append({trimmed.left(space), trimmed.mid(space + 1).trimmed()});
    }
    return ranges;
}

// Examples: 10 addresses give 3, raised to 5; 41 give 12.3, rounded up to 13; 200 give 60, cut to
// 30. The quota may exceed the number of addresses that passed, so the caller takes the smaller of
// the two.
int CloudflareIPOptimizer::stage2Quota(int total) {
    return std::clamp(int(std::ceil(total * 0.3)), 5, 30);
}

// Decides both whether stage 2 does handshakes and whether the download is encrypted, so the two
// stages must keep using this one test.
bool CloudflareIPOptimizer::isTlsPort(int port) {
    return port == 443 || port == 8443;
}

QStringList CloudflareIPOptimizer::generateIPsFromCIDR(const QString& cidr, int count,
                                                       QRandomGenerator& random) {
    const QStringList parts = cidr.split(QLatin1Char('/'));
    bool prefixOk = false;
    const int prefix = parts.size() == 2 ? parts[1].toInt(&prefixOk) : -1;
    const QHostAddress base(parts.value(0));
    // A bad entry costs only its own range: it is logged and yields no addresses, and the search
    // goes on with the others.
    if (!prefixOk || prefix < 0 || prefix > 32 || base.protocol() != QAbstractSocket::IPv4Protocol) {
        log(kGeneratorTag, QStringLiteral("Invalid range skipped: %1").arg(cidr));
        return {};
    }
    // The base is used as written, without masking host bits, so an entry has to name its network
    // address for the draws to stay inside the block.
    const quint32 baseValue = base.toIPv4Address();
    // Leaves out the network and broadcast addresses: /24 gives 254, /31 gives 0 and /32 gives -1.
    // The 64-bit type is needed for /0, where the shift yields 2^32.
    const qint64 usable = (qint64(1) << (32 - prefix)) - 2;
    if (usable <= 0)
        return {base.toString()};

    QStringList addresses;
    // The cap on attempts ends the loop when the block holds fewer addresses than asked for. A /30
    // has 2 usable ones, so a count of 5 stops after 50 draws with at most 2 addresses.
    for (int attempts = 0; addresses.size() < count && attempts < count * 10; ++attempts) {
        // bounded() excludes its upper end, so for a /24 r runs from 0 to 253 and the added 1
        // gives host numbers 1 to 254.
        const quint32 r = random.bounded(quint32(usable));
        const QString address = QHostAddress(quint32(baseValue + 1 + r)).toString();
        if (!addresses.contains(address))
            addresses.append(address);
    }
    return addresses;
}

QStringList CloudflareIPOptimizer::generateRandomIPs(int ipsPerRange) const {
    log(kGeneratorTag, QStringLiteral("Generating random IPs from %1 ranges").arg(ranges_.size()));
    log(kGeneratorTag, QStringLiteral("IPs per range: %1").arg(ipsPerRange));
    log(kGeneratorTag, QStringLiteral("Prioritize Asia-Pacific: true"));

    // Two filtering passes keep the configured order within each group. The order still counts
    // after stage 1: its sort is stable, so of two equally fast addresses the one from the earlier
    // range stays ahead.
    QList<CFIPRange> ordered;
    std::copy_if(ranges_.begin(), ranges_.end(), std::back_inserter(ordered),
                 [](const CFIPRange& range) { return range.isAsiaPacific(); });
    std::copy_if(ranges_.begin(), ranges_.end(), std::back_inserter(ordered),
                 [](const CFIPRange& range) { return !range.isAsiaPacific(); });

    QRandomGenerator& random = *QRandomGenerator::system();
    QStringList all;
    for (const CFIPRange& range : ordered) {
        // Duplicates are removed within one range only; overlapping ranges can put the same
        // address in the list twice.
        const QStringList addresses = generateIPsFromCIDR(range.cidr, ipsPerRange, random);
        all += addresses;
        log(kGeneratorTag,
            QStringLiteral("%1 (%2): %3").arg(range.label, range.cidr, addresses.join(QStringLiteral(", "))));
    }
    log(kGeneratorTag, QStringLiteral("Total generated: %1 IPs").arg(all.size()));
    return all;
}

QCoro::Task<std::optional<QString>> CloudflareIPOptimizer::findBestIPFromDefaults(Progress progress, int port,
                                                                                  QString testSni) const {
    co_return co_await findBestIP(defaultIps_, std::move(progress), port, std::move(testSni));
}

// Draws new addresses on each call, so two searches with the same settings can test different
// addresses and end with different results.
QCoro::Task<std::optional<QString>> CloudflareIPOptimizer::findBestIPAuto(int ipsPerRange, Progress progress,
                                                                          int port, QString testSni) const {
    log(kTag, QStringLiteral("Auto mode: generating random IPs..."));
    const QStringList ips = generateRandomIPs(ipsPerRange);
    log(kTag, QStringLiteral("Auto mode: testing %1 generated IPs").arg(ips.size()));
    co_return co_await findBestIP(ips, std::move(progress), port, std::move(testSni));
}

// Reports an unreachable address as a failed result instead of throwing, so it cannot break off
// its batch. findBestIP notices a cancelled search through its own token after the batch.
QCoro::Task<CloudflareIPOptimizer::Stage1Result>
CloudflareIPOptimizer::testTCPLatency(QString ip, int port, CancelToken stop) const {
    try {
        QElapsedTimer stopwatch;
        stopwatch.start();
        QTcpSocket socket;
        co_await connectWithin(&socket, ip, quint16(port), limits_.connectTimeout, stop);
        const int elapsed = elapsedMs(stopwatch);
        socket.abort();
        // The same time is stored twice: latency is what stage 1 filters and sorts by, tcpLatency
        // is what stage 2 builds its total on.
        co_return Stage1Result{ip, elapsed, elapsed, true};
    } catch (const std::exception&) {
        co_return Stage1Result{ip, kFailedLatency, kFailedLatency, false};
    }
}

void CloudflareIPOptimizer::trustCertificates(QSslSocket& socket) const {
    if (caCertificates_.isEmpty())
        return;
    // sslConfiguration() returns a copy, so the change takes effect only once it is set back, and
    // that must happen before the handshake starts.
    auto configuration = socket.sslConfiguration();
    configuration.setCaCertificates(caCertificates_);
    socket.setSslConfiguration(configuration);
}

// Opens a new connection with its own stopwatch. The total is the stage 1 connect time plus this
// connect and handshake: 80 ms from stage 1 and 200 ms here give 280 ms.
QCoro::Task<CloudflareIPOptimizer::Stage2Result>
CloudflareIPOptimizer::testTLSHandshake(QString ip, int tcpLatency, int port, QString testSni,
                                        CancelToken stop) const {
    try {
        QElapsedTimer stopwatch;
        stopwatch.start();
        QSslSocket socket;
        trustCertificates(socket);
        co_await connectWithin(&socket, ip, quint16(port), limits_.connectTimeout, stop);
        // The socket was connected by IP address, so the host name has to be handed to the
        // handshake separately.
        co_await encryptWithin(&socket, testSni, limits_.handshakeTimeout, stop);
        const int elapsed = elapsedMs(stopwatch);
        socket.abort();
        co_return Stage2Result{ip, tcpLatency + elapsed, true};
    } catch (const std::exception&) {
        co_return Stage2Result{ip, kFailedLatency, false};
    }
}

// A test past its own limit fails whatever it has received by then: the edge did not deliver the page in
// time.
QCoro::Task<CFIPTestResult> CloudflareIPOptimizer::testDownloadSpeed(QString ip, int latency, int port,
                                                                     QString testSni,
                                                                     CancelToken stop) const {
    // Declared outside the try block so that the handler below can still ask whether this test's
    // own limit ran out.
    const StopAfter test(stop, limits_.downloadLimit);
    try {
        QElapsedTimer stopwatch;
        stopwatch.start();
        QSslSocket socket;
        trustCertificates(socket);
        co_await connectWithin(&socket, ip, quint16(port), limits_.connectTimeout, test.token());
        // On a plain port the QSslSocket stays unencrypted and behaves like an ordinary TCP
        // socket, so the code below serves both cases.
        if (isTlsPort(port))
            co_await encryptWithin(&socket, testSni, limits_.handshakeTimeout, test.token());

        // Connection: close makes the server end the connection after its answer, which is what
        // readUntilClosed waits for; a connection kept alive would run into the inactivity limit.
        // Host carries the name because the socket knows only the IP address.
        const QByteArray request = QByteArrayLiteral("GET /cdn-cgi/trace HTTP/1.1\r\nHost: ") +
                                   testSni.toUtf8() +
                                   QByteArrayLiteral("\r\nUser-Agent: CF-IP-Optimizer/1.0\r\n"
                                                     "Connection: close\r\n\r\n");
        socket.write(request);
        const qint64 received = co_await readUntilClosed(&socket, limits_.readInactivity, test.token());
        const qint64 elapsed = stopwatch.elapsed();
        // The stopwatch has run since before the connect, so connection setup lowers the speed:
        // 2048 bytes in 400 ms overall give 5 KB/s. An elapsed time of 0 ms gives speed 0 instead
        // of a division by zero.
        const double speed = elapsed == 0 ? 0 : double(received) / double(elapsed) * 1000.0 / 1024.0;
        socket.abort();
        co_return CFIPTestResult{ip, latency, speed, true, std::nullopt};
    } catch (const OperationCancelled&) {
        const QString why =
            test.expired()
                ? QStringLiteral("Download not finished within %1 ms").arg(limits_.downloadLimit.count())
                : QStringLiteral("Download stopped with the search");
        co_return CFIPTestResult{ip, latency, 0, false, why};
    } catch (const std::exception& e) {
        co_return CFIPTestResult{ip, latency, 0, false, errorText(e)};
    }
}

QCoro::Task<std::optional<QString>> CloudflareIPOptimizer::findBestIP(QStringList ips, Progress progress,
                                                                      int port, QString testSni) const {
    cancel_.throwIfCancelled();
    const int total = int(ips.size());
    // Cancelled with the search or at its limit: every test waits on this token.
    const StopAfter run(cancel_, limits_.searchLimit);
    // Every report follows a wait: a cancelled search stops there, before it reports.
    const auto report = [this, &progress](const QString& stage, int done, int count) {
        cancel_.throwIfCancelled();
        if (progress)
            progress(stage, done, count);
    };
    // Checked after every report: a search at its limit ends with what it has.
    const auto overLimit = [this, &run] {
        if (run.expired())
            log(kTag, QStringLiteral("⚠️ Search limit of %1 ms reached, ending with the results so far")
                          .arg(limits_.searchLimit.count()));
        return run.expired();
    };
    log(kTag, kSeparator);
    log(kTag, QStringLiteral("Starting 3-stage optimization for SNI: %1").arg(testSni));
    log(kTag, QStringLiteral("Total IPs to test: %1").arg(total));
    log(kTag, kSeparator);
    log(kTag, QStringLiteral("Stage 1/3: TCP Connection Test (all %1 IPs)").arg(total));

    // Batches run their tests side by side and are awaited whole. The tests are started from named values
    // only: g++ 12 destroys some temporaries of a co_await operand twice.
    std::vector<Stage1Result> stage1;
    for (qsizetype first = 0; first < ips.size(); first += limits_.batchSize) {
        const QStringList batch = ips.mid(first, limits_.batchSize);
        std::vector<QCoro::Task<Stage1Result>> running;
        for (const QString& ip : batch)
            running.push_back(testTCPLatency(ip, port, run.token()));
        for (auto& task : running) {
            Stage1Result result = co_await std::move(task);
            stage1.push_back(std::move(result));
        }
        report(QCoreApplication::translate("CloudflareIPOptimizer", "TCP连接测试"), int(first + batch.size()),
               total);
        if (overLimit())
            co_return std::nullopt;
    }

    std::vector<Stage1Result> passed1;
    std::copy_if(stage1.begin(), stage1.end(), std::back_inserter(passed1),
                 [this](const Stage1Result& r) { return r.success && r.latency < limits_.stage1MaxLatency; });
    std::stable_sort(passed1.begin(), passed1.end(),
                     [](const Stage1Result& a, const Stage1Result& b) { return a.latency < b.latency; });
    const std::vector<Stage1Result> candidates2(
        passed1.begin(),
        passed1.begin() + std::min<std::ptrdiff_t>(std::ptrdiff_t(passed1.size()), stage2Quota(total)));
    log(kTag, QStringLiteral("Stage 1 complete: %1 IPs passed (<%2ms)")
                  .arg(passed1.size())
                  .arg(limits_.stage1MaxLatency));
    log(kTag, QStringLiteral("Selected top %1 for Stage 2").arg(candidates2.size()));
    if (candidates2.empty()) {
        log(kTag,
            QStringLiteral("❌ Stage 1 failed: No IPs with latency <%1ms").arg(limits_.stage1MaxLatency));
        co_return std::nullopt;
    }

    const int count2 = int(candidates2.size());
    std::vector<Stage2Result> stage2;
    if (isTlsPort(port)) {
        log(kTag, QStringLiteral("Stage 2/3: TLS Handshake Test (%1 IPs, port %2)").arg(count2).arg(port));
        for (int first = 0; first < count2; first += limits_.batchSize) {
            const int last = std::min(count2, first + limits_.batchSize);
            std::vector<QCoro::Task<Stage2Result>> running;
            for (int i = first; i < last; ++i) {
                const Stage1Result& candidate = candidates2[std::size_t(i)];
                running.push_back(
                    testTLSHandshake(candidate.ip, candidate.tcpLatency, port, testSni, run.token()));
            }
            for (auto& task : running) {
                Stage2Result result = co_await std::move(task);
                stage2.push_back(std::move(result));
            }
            report(QCoreApplication::translate("CloudflareIPOptimizer", "TLS握手测试"), last, count2);
            if (overLimit())
                co_return std::nullopt;
        }
    } else {
        log(kTag, QStringLiteral("Stage 2/3: HTTP Mode (skip TLS, %1 IPs, port %2)").arg(count2).arg(port));
        for (int i = 0; i < count2; ++i) {
            stage2.push_back(
                Stage2Result{candidates2[std::size_t(i)].ip, candidates2[std::size_t(i)].tcpLatency, true});
            if ((i + 1) % 10 == 0 || i + 1 == count2)
                report(QCoreApplication::translate("CloudflareIPOptimizer", "HTTP连接验证"), i + 1, count2);
        }
    }

    std::vector<Stage2Result> passed2;
    std::copy_if(stage2.begin(), stage2.end(), std::back_inserter(passed2), [this](const Stage2Result& r) {
        return r.success && r.totalLatency < limits_.stage2MaxLatency;
    });
    std::stable_sort(passed2.begin(), passed2.end(), [](const Stage2Result& a, const Stage2Result& b) {
        return a.totalLatency < b.totalLatency;
    });
    const std::vector<Stage2Result> candidates3(
        passed2.begin(),
        passed2.begin() + std::min<std::ptrdiff_t>(std::ptrdiff_t(passed2.size()), limits_.stage3Candidates));
    log(kTag, QStringLiteral("Stage 2 complete: %1 IPs passed (<%2ms total)")
                  .arg(passed2.size())
                  .arg(limits_.stage2MaxLatency));
    log(kTag, QStringLiteral("Selected top %1 for Stage 3").arg(candidates3.size()));
    if (candidates3.empty()) {
        log(kTag, QStringLiteral("❌ Stage 2 failed: No IPs with total latency <%1ms")
                      .arg(limits_.stage2MaxLatency));
        co_return std::nullopt;
    }

    const int count3 = int(candidates3.size());
    log(kTag, QStringLiteral("Stage 3/3: Download Speed Test (%1 IPs)").arg(count3));
    std::vector<CFIPTestResult> results;
    for (int i = 0; i < count3; ++i) {
        const Stage2Result& candidate = candidates3[std::size_t(i)];
        CFIPTestResult result =
            co_await testDownloadSpeed(candidate.ip, candidate.totalLatency, port, testSni, run.token());
        cancel_.throwIfCancelled();
        if (result.success)
            results.push_back(std::move(result));
        else
            log(kTag, QStringLiteral("Download test failed: %1").arg(result.toString()));
        report(QCoreApplication::translate("CloudflareIPOptimizer", "下载速度测试"), i + 1, count3);
        if (overLimit())
            break;
    }
    // Ranked through pointers: swapping the results themselves (an optional text inside) trips g++ 12's
    // maybe-uninitialized check at -O3.
    std::vector<const CFIPTestResult*> ranked;
    for (const CFIPTestResult& result : results)
        ranked.push_back(&result);
    std::stable_sort(ranked.begin(), ranked.end(), [](const CFIPTestResult* a, const CFIPTestResult* b) {
        return a->score() > b->score();
    });
    if (ranked.empty()) {
        log(kTag, QStringLiteral("❌ Stage 3 failed: All download tests failed"));
        co_return std::nullopt;
    }

    log(kTag, kSeparator);
    log(kTag, QStringLiteral("✅ Optimization Complete!"));
    log(kTag, QStringLiteral("Top 5 IPs:"));
    for (std::size_t i = 0; i < std::min<std::size_t>(ranked.size(), 5); ++i) {
        const CFIPTestResult& r = *ranked[i];
        log(kTag, QStringLiteral("  %1. %2 - Score: %3 (Latency: %4ms, Speed: %5 KB/s)")
                      .arg(i + 1)
                      .arg(r.ip, twoDecimals(r.score()))
                      .arg(r.latency)
                      .arg(twoDecimals(r.speed)));
    }
    const CFIPTestResult& best = *ranked.front();
    log(kTag, QStringLiteral("🏆 Best IP: %1").arg(best.ip));
    log(kTag, QStringLiteral("   Latency: %1ms").arg(best.latency));
    log(kTag, QStringLiteral("   Speed: %1 KB/s").arg(twoDecimals(best.speed)));
    log(kTag, QStringLiteral("   Score: %1").arg(twoDecimals(best.score())));
    log(kTag, kSeparator);
    co_return best.ip;
}

} // namespace solvane
