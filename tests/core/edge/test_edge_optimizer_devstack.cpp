// The three-stage edge search against the devstack's CDN edges: the best edge wins over TLS and over plain
// HTTP, stages run in batches, and unreachable, misnamed and stalling edges end the search with none.
#include "config/settings.h"
#include "devstack/devstack_process.h"
#include "edge/cloudflare_ip_optimizer.h"
#include "infra/log.h"
#include "support/wait.h"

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

class EdgeOptimizerTest : public testing::Test {
protected:
    static void SetUpTestSuite() { devstack_ = new test::DevstackProcess(); }
    static void TearDownTestSuite() {
        delete devstack_;
        devstack_ = nullptr;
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
        return CloudflareIPOptimizer::fromSettings(s, limits());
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

} // namespace
