// The three-stage edge search against the devstack's CDN edges: the best edge wins over TLS and over plain
// HTTP, stages run in batches, unreachable, misnamed and stalling edges end the search with none, and an edge
// that drips its answer byte by byte is bounded by the download and search limits and by cancellation.
#include "config/settings.h"
#include "devstack/devstack_process.h"
#include "edge/cloudflare_ip_optimizer.h"
#include "infra/log.h"
#include "support/pump.h"
#include "support/wait.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>

using namespace solvane;
using namespace std::chrono_literals;

namespace {

struct ProgressCall {
    QString stage;
    int done = 0;
    int total = 0;
    bool operator==(const ProgressCall&) const = default;
};

// How a search started with EdgeOptimizerTest::startSearch ended.
struct SearchEnd {
    bool ended = false;
    bool cancelled = false;
    std::optional<QString> best;
    QString failure;
};

QCoro::Task<> recordEnd(QCoro::Task<std::optional<QString>> search, std::shared_ptr<SearchEnd> end) {
    try {
        end->best = co_await std::move(search);
    } catch (const OperationCancelled&) {
        end->cancelled = true;
    } catch (const std::exception& e) {
        end->failure = QString::fromUtf8(e.what());
    }
    end->ended = true;
}

class EdgeOptimizerTest : public testing::Test {
protected:
    static void SetUpTestSuite() { devstack_ = new test::DevstackProcess(); }
    static void TearDownTestSuite() {
        delete devstack_;
        devstack_ = nullptr;
    }
    void TearDown() override {
        if (searchEnd_ && !searchEnd_->ended) {
            cancel.cancel();
            EXPECT_TRUE(test::pumpUntil([this] { return searchEnd_->ended; }));
        }
        EXPECT_EQ(admin("/reset"), "200");
    }

    // Changes one edge through the devstack's admin endpoint; returns the HTTP status.
    static std::string admin(const std::string& pathAndQuery) {
        return test::runTool(
                   QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-o"),
                    QStringLiteral("/dev/null"), QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                    QString::fromStdString(devstack_->profileValue("devstack/admin_url") + pathAndQuery)})
            .out;
    }
    // Starts a search over TLS without waiting for it; the fixture keeps its optimiser until it has ended.
    std::shared_ptr<SearchEnd> startSearch(const QStringList& ips, const CFIPOptimizerLimits& limits) {
        searching_.emplace(test::wait(CloudflareIPOptimizer::fromSettings(settings(), limits, cancel)));
        searchEnd_ = std::make_shared<SearchEnd>();
        recordEnd(searching_->findBestIP(ips, recorder(), 8443, QStringLiteral("cdn-a.solvane.test")),
                  searchEnd_);
        return searchEnd_;
    }
    // Waits for the search to end; `limit` only catches a search that never ends.
    bool ends(std::chrono::milliseconds limit = 60s) {
        return test::pumpUntil([this] { return searchEnd_->ended; }, limit);
    }

    static Settings settings() { return Settings::fromFile(devstack_->profilePath()); }
    static CFIPOptimizerLimits limits() {
        CFIPOptimizerLimits limits;
        limits.connectTimeout = 2s;
        limits.handshakeTimeout = 2s;
        limits.readInactivity = 1s;
        return limits;
    }
    // Connects on loopback all take about no time, so stage 1 orders the edges at random: the default
    // list holds few enough addresses (6: one stalling, one refusing) that every edge that accepts reaches
    // stage 2 and the designed best one (127.0.1.9) must win.
    CloudflareIPOptimizer optimizer(QStringList defaults = edgeAddresses(6, 11)) const {
        Settings s = settings();
        s.defaultEdgeIps = defaults;
        return test::wait(CloudflareIPOptimizer::fromSettings(s, limits()));
    }
    CloudflareIPOptimizer::Progress recorder() {
        return [this](const QString& stage, int done, int total) { calls.push_back({stage, done, total}); };
    }
    std::vector<ProgressCall> callsOf(const QString& stage) const {
        std::vector<ProgressCall> found;
        for (const auto& call : calls)
            if (call.stage == stage)
                found.push_back(call);
        return found;
    }
    static QStringList edgeAddresses(int first, int last) {
        QStringList ips;
        for (int i = first; i <= last; ++i)
            ips << QStringLiteral("127.0.1.%1").arg(i);
        return ips;
    }

    static test::DevstackProcess* devstack_;
    std::vector<ProgressCall> calls;
    LogCapture capture;
    CancelToken cancel;
    std::optional<CloudflareIPOptimizer> searching_;
    std::shared_ptr<SearchEnd> searchEnd_;
};

test::DevstackProcess* EdgeOptimizerTest::devstack_ = nullptr;

TEST_F(EdgeOptimizerTest, TheBestEdgeWinsOverTlsAfterAllThreeStages) {
    const auto best = test::wait(
        optimizer().findBestIPFromDefaults(recorder(), 8443, QStringLiteral("cdn-a.solvane.test")));
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(*best, QStringLiteral("127.0.1.9"));

    EXPECT_EQ(callsOf(QStringLiteral("TCP连接测试")),
              (std::vector<ProgressCall>{{QStringLiteral("TCP连接测试"), 6, 6}}));
    ASSERT_FALSE(callsOf(QStringLiteral("TLS握手测试")).empty());
    EXPECT_TRUE(callsOf(QStringLiteral("HTTP连接验证")).empty());
    const auto downloads = callsOf(QStringLiteral("下载速度测试"));
    ASSERT_FALSE(downloads.empty());
    for (std::size_t i = 0; i < downloads.size(); ++i)
        EXPECT_EQ(downloads[i].done, int(i + 1)) << "one download at a time";

    const QStringList lines = capture.linesOf(QStringLiteral("CF IP Optimizer"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Starting 3-stage optimization for SNI: cdn-a.solvane.test")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Total IPs to test: 6")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Selected top 5 for Stage 2"))) << "at least five go on";
    EXPECT_TRUE(lines.contains(QStringLiteral("Stage 2/3: TLS Handshake Test (5 IPs, port 8443)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("🏆 Best IP: 127.0.1.9")));
    EXPECT_TRUE(lines.contains(QStringLiteral("✅ Optimization Complete!")));
}

TEST_F(EdgeOptimizerTest, APlainPortSkipsTheHandshakeAndDownloadsInPlainText) {
    const auto best = test::wait(
        optimizer().findBestIPFromDefaults(recorder(), 8080, QStringLiteral("cdn-c.solvane.test")));
    // Without a handshake, loopback latencies are all under a millisecond and every edge scores alike:
    // any edge that answers the download may win, never the stalling one.
    ASSERT_TRUE(best.has_value());
    EXPECT_TRUE(QStringList({QStringLiteral("127.0.1.7"), QStringLiteral("127.0.1.8"),
                             QStringLiteral("127.0.1.9"), QStringLiteral("127.0.1.10")})
                    .contains(*best))
        << best->toStdString();
    EXPECT_TRUE(callsOf(QStringLiteral("TLS握手测试")).empty());
    const auto verified = callsOf(QStringLiteral("HTTP连接验证"));
    ASSERT_FALSE(verified.empty());
    EXPECT_EQ(verified.back().done, verified.back().total);
    EXPECT_TRUE(capture.contains(QStringLiteral("Stage 2/3: HTTP Mode (skip TLS, 5 IPs, port 8080)")));
}

TEST_F(EdgeOptimizerTest, StagesRunInBatchesOfTwentyAndNarrowTheCandidates) {
    // 200 addresses: the 64 edges and 136 on which nothing listens; 30 % of them would be 60, capped at 30.
    QStringList twoHundred = edgeAddresses(1, 64);
    for (int i = 1; i <= 136; ++i)
        twoHundred << QStringLiteral("127.0.9.%1").arg(i);
    struct Case {
        QStringList ips;
        std::vector<int> tcpBatches; // done counts reported after each stage-1 batch
        QString toStage2;
        QString toStage3;
    };
    const Case cases[] = {
        {edgeAddresses(7, 10),
         {4},
         QStringLiteral("Selected top 4 for Stage 2"),
         QStringLiteral("Selected top 4 for Stage 3")},
        {twoHundred,
         {20, 40, 60, 80, 100, 120, 140, 160, 180, 200},
         QStringLiteral("Selected top 30 for Stage 2"),
         QStringLiteral("Selected top 10 for Stage 3")},
    };
    for (const auto& c : cases) {
        calls.clear();
        capture.clear();
        const auto best =
            test::wait(optimizer().findBestIP(c.ips, recorder(), 8443, QStringLiteral("cdn-b.solvane.test")));
        ASSERT_TRUE(best.has_value()) << c.ips.size();
        if (c.ips.size() < 5) {
            EXPECT_EQ(*best, QStringLiteral("127.0.1.9")) << "every edge reached the download stage";
        }
        std::vector<int> done;
        for (const auto& call : callsOf(QStringLiteral("TCP连接测试"))) {
            done.push_back(call.done);
            EXPECT_EQ(call.total, c.ips.size());
        }
        EXPECT_EQ(done, c.tcpBatches);
        const QStringList lines = capture.linesOf(QStringLiteral("CF IP Optimizer"));
        EXPECT_TRUE(lines.contains(c.toStage2)) << c.toStage2.toStdString();
        EXPECT_TRUE(lines.contains(c.toStage3)) << c.toStage3.toStdString();
        const auto downloads = callsOf(QStringLiteral("下载速度测试"));
        ASSERT_FALSE(downloads.empty());
        EXPECT_EQ(downloads.back().done, downloads.back().total);
    }
}

TEST_F(EdgeOptimizerTest, SearchesWithoutAWinnerEndWithNone) {
    // Nothing listens on 127.0.9.x, a name the edges hold no certificate for fails every handshake, and a
    // peer that accepts and never answers stalls the download.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(QStringLiteral("127.0.3.1"))));
    std::vector<std::unique_ptr<QTcpSocket>> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            held.emplace_back(socket);
    });

    struct Case {
        const char* name;
        QStringList ips;
        int port;
        QString sni;
        QString failure;
    };
    const Case cases[] = {
        {"unreachable",
         {QStringLiteral("127.0.9.1"), QStringLiteral("127.0.9.2")},
         8443,
         QStringLiteral("cdn-a.solvane.test"),
         QStringLiteral("❌ Stage 1 failed: No IPs with latency <500ms")},
        {"certificate for another name", edgeAddresses(9, 10), 8443, QStringLiteral("elsewhere.test"),
         QStringLiteral("❌ Stage 2 failed: No IPs with total latency <800ms")},
        {"download stalls",
         {QStringLiteral("127.0.3.1")},
         int(silent.serverPort()),
         QStringLiteral("cdn-c.solvane.test"),
         QStringLiteral("❌ Stage 3 failed: All download tests failed")},
    };
    for (const auto& c : cases) {
        capture.clear();
        const auto best = test::wait(optimizer().findBestIP(c.ips, recorder(), c.port, c.sni));
        EXPECT_FALSE(best.has_value()) << c.name;
        EXPECT_TRUE(capture.linesOf(QStringLiteral("CF IP Optimizer")).contains(c.failure))
            << c.name << "\n"
            << capture.lines().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(EdgeOptimizerTest, AutoModeSearchesAddressesDrawnFromTheRanges) {
    // The profile's defaults are replaced by unreachable ones: only the ranges can give a winner.
    const auto best =
        test::wait(optimizer({QStringLiteral("127.0.9.1")})
                       .findBestIPAuto(3, recorder(), 8443, QStringLiteral("cdn-a.solvane.test")));
    ASSERT_TRUE(best.has_value());
    EXPECT_TRUE(QHostAddress(*best).isInSubnet(QHostAddress(QStringLiteral("127.0.1.0")), 26))
        << best->toStdString();
    EXPECT_TRUE(capture.contains(QStringLiteral("Auto mode: testing 6 generated IPs")));
}

// One byte every 4 s: more often than the read's inactivity limit, so only the test's own limit ends it.
const std::string kDripping = "/edges/127.0.1.10?drip_ms=4000&handshake_ms=0";

TEST_F(EdgeOptimizerTest, ADownloadPastItsLimitFailsAndTheSearchGoesOn) {
    ASSERT_EQ(admin(kDripping), "200");
    CFIPOptimizerLimits shrunk = limits();
    shrunk.readInactivity = 6s;
    shrunk.downloadLimit = 5s;
    const auto end = startSearch({QStringLiteral("127.0.1.9"), QStringLiteral("127.0.1.10")}, shrunk);
    ASSERT_TRUE(ends());
    ASSERT_TRUE(end->best.has_value()) << end->failure.toStdString();
    EXPECT_EQ(*end->best, QStringLiteral("127.0.1.9"));
    EXPECT_TRUE(capture.linesOf(QStringLiteral("CF IP Optimizer"))
                    .contains(QStringLiteral("Download test failed: CFIPTestResult(ip: 127.0.1.10, success: "
                                             "false, error: Download not finished within 5000 ms)")))
        << capture.lines().join(QLatin1Char('\n')).toStdString();
    const auto downloads = callsOf(QStringLiteral("下载速度测试"));
    ASSERT_FALSE(downloads.empty());
    EXPECT_EQ(downloads.back(), (ProgressCall{QStringLiteral("下载速度测试"), 2, 2}))
        << "both addresses tested";
}

TEST_F(EdgeOptimizerTest, TheSearchLimitEndsASearchWithTheBestFoundSoFar) {
    // The dripping edge shakes hands last, so the best edge is downloaded before it.
    ASSERT_EQ(admin("/edges/127.0.1.10?drip_ms=4000&handshake_ms=300"), "200");
    CFIPOptimizerLimits patient = limits();
    patient.readInactivity = 20s;
    patient.downloadLimit = 120s;
    patient.searchLimit = 5s;
    struct Case {
        QStringList ips;
        std::optional<QString> best;
    };
    const Case cases[] = {
        {{QStringLiteral("127.0.1.9"), QStringLiteral("127.0.1.10")}, QStringLiteral("127.0.1.9")},
        {{QStringLiteral("127.0.1.10")}, std::nullopt},
    };
    for (const auto& c : cases) {
        capture.clear();
        const auto end = startSearch(c.ips, patient);
        ASSERT_TRUE(ends()) << c.ips.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(end->best, c.best) << end->failure.toStdString();
        const QStringList lines = capture.linesOf(QStringLiteral("CF IP Optimizer"));
        EXPECT_TRUE(
            lines.contains(QStringLiteral("Download test failed: CFIPTestResult(ip: 127.0.1.10, success: "
                                          "false, error: Download stopped with the search)")));
        EXPECT_TRUE(lines.contains(
            QStringLiteral("⚠️ Search limit of 5000 ms reached, ending with the results so far")))
            << capture.lines().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(EdgeOptimizerTest, ACancelEndsTheWaitUnderWayWithinTwoSeconds) {
    // Limits far beyond the test's patience: only the cancellation can end these waits in time.
    CFIPOptimizerLimits patient = limits();
    patient.connectTimeout = 30s;
    patient.handshakeTimeout = 30s;
    patient.readInactivity = 30s;
    patient.downloadLimit = 120s;
    struct Case {
        std::string edge;
        QString waitingIn; // logged as the search starts the stage whose test is cancelled
    };
    const Case cases[] = {
        {kDripping, QStringLiteral("Stage 3/3: Download Speed Test (1 IPs)")},
        {"/edges/127.0.1.10?handshake_ms=20000",
         QStringLiteral("Stage 2/3: TLS Handshake Test (1 IPs, port 8443)")},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(admin(c.edge), "200");
        capture.clear();
        calls.clear();
        cancel = CancelToken();
        const auto end = startSearch({QStringLiteral("127.0.1.10")}, patient);
        ASSERT_TRUE(test::pumpUntil([&] { return capture.contains(c.waitingIn); })) << c.edge;
        const QStringList lines = capture.linesOf(QStringLiteral("CF IP Optimizer"));
        const auto reported = calls;
        QElapsedTimer clock;
        clock.start();
        cancel.cancel();
        ASSERT_TRUE(ends()) << c.edge;
        EXPECT_LT(clock.elapsed(), 2000) << c.edge << ": ends within 2 s";
        EXPECT_TRUE(end->cancelled) << c.edge;
        EXPECT_EQ(capture.linesOf(QStringLiteral("CF IP Optimizer")), lines)
            << c.edge << ": nothing logged after the cancel";
        EXPECT_EQ(calls, reported) << c.edge << ": nothing reported after the cancel";
        ASSERT_EQ(admin("/reset"), "200");
    }
}

} // namespace
