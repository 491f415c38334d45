// The pure rules of the edge search: scoring, the stage-2 quota, the ports tested over TLS, and the random
// addresses drawn from the edge ranges.
#include "config/settings.h"
#include "edge/cloudflare_ip_optimizer.h"
#include "infra/log.h"
#include "support/wait.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QSet>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

TEST(EdgeSearchRules, ScoreWeighsLatencyAndSpeedAndTextForms) {
    struct Case {
        CFIPTestResult result;
        double score;
        const char* text;
    };
    // The scores fit 300 / latency + 0.7 × speed: 100 ms and 500 KB/s give 3 + 350 = 353, while 3
    // ms and 0.125 KB/s give 100 + 0.0875. A latency of 0 or below scores 0, and so does a failed
    // test whatever its figures. 0.125 is an exact tie, so the text 0.13 also pins rounding half
    // up.
    const Case cases[] = {
        {{QStringLiteral("1.1.1.1"), 100, 500, true, {}},
         353,
         "CFIPTestResult(ip: 1.1.1.1, latency: 100ms, speed: 500.00 KB/s, score: 353.00)"},
        {{QStringLiteral("1.1.1.2"), 3, 0.125, true, {}},
         100.0875,
         "CFIPTestResult(ip: 1.1.1.2, latency: 3ms, speed: 0.13 KB/s, score: 100.09)"},
        {{QStringLiteral("1.1.1.3"), 0, 900, true, {}},
         0,
         "CFIPTestResult(ip: 1.1.1.3, latency: 0ms, speed: 900.00 KB/s, score: 0.00)"},
        {{QStringLiteral("1.1.1.4"), -5, 900, true, {}},
         0,
         "CFIPTestResult(ip: 1.1.1.4, latency: -5ms, speed: 900.00 KB/s, score: 0.00)"},
        {{QStringLiteral("1.1.1.5"), 100, 500, false, QStringLiteral("Connection refused")},
         0,
         "CFIPTestResult(ip: 1.1.1.5, success: false, error: Connection refused)"},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(c.result.score(), c.score) << c.text;
        EXPECT_EQ(c.result.toString().toStdString(), c.text);
    }
}

TEST(EdgeSearchRules, StageTwoQuotaIsThirtyPercentBetweenFiveAndThirty) {
    // The share is rounded up, then held between 5 and 30: 17 addresses give 5.1 and so 6, 45 give
    // 13.5 and so 14, 200 would give 60 but stop at 30. The quota can exceed the total, as 0 and 4
    // show, so code taking that many candidates must stop at the end of its list.
    const std::pair<int, int> cases[] = {{0, 5},   {1, 5},   {4, 5},    {16, 5},   {17, 6},
                                         {45, 14}, {99, 30}, {100, 30}, {200, 30}, {5000, 30}};
    for (const auto& [total, quota] : cases)
        EXPECT_EQ(CloudflareIPOptimizer::stage2Quota(total), quota) << total;
}

TEST(EdgeSearchRules, OnlyPorts443And8443AreTestedOverTls) {
    for (const int port : {443, 8443})
        EXPECT_TRUE(CloudflareIPOptimizer::isTlsPort(port)) << port;
    // 2053 and 2096 can be port groups of a rewrite plan, yet they do not count as TLS ports here.
    for (const int port : {80, 8080, 2053, 2096, 8880, 0})
        EXPECT_FALSE(CloudflareIPOptimizer::isTlsPort(port)) << port;
}

TEST(EdgeSearchRules, AddressesFromARangeAreDistinctHostsInside) {
    // The fixed seed repeats the same draws in each run, so a failing range fails again the same
    // way.
    QRandomGenerator random(7);
    struct Case {
        const char* cidr;
        int count;
        int expected;  // addresses returned
        quint32 first; // lowest allowed
        quint32 last;  // highest allowed
    };
    const quint32 base22 = QHostAddress(QStringLiteral("103.21.244.0")).toIPv4Address();
    const quint32 base30 = QHostAddress(QStringLiteral("10.0.0.0")).toIPv4Address();
    const Case cases[] = {
        {"103.21.244.0/22", 2, 2, base22 + 1, base22 + 1022},
        {"103.21.244.0/22", 50, 50, base22 + 1, base22 + 1022},
        // Two usable hosts: the draw stops after count × 10 attempts with what it found.
        {"10.0.0.0/30", 5, 2, base30 + 1, base30 + 2},
        {"10.0.0.0/32", 3, 1, base30, base30},
        {"10.0.0.0/31", 3, 1, base30, base30},
        {"10.0.0.0/33", 3, 0, 0, 0},
        {"not-an-address/8", 3, 0, 0, 0},
        {"10.0.0.0", 3, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const QStringList ips =
            CloudflareIPOptimizer::generateIPsFromCIDR(QString::fromLatin1(c.cidr), c.count, random);
        ASSERT_EQ(ips.size(), c.expected) << c.cidr;
        EXPECT_EQ(QSet<QString>(ips.begin(), ips.end()).size(), ips.size()) << c.cidr;
        for (const QString& ip : ips) {
            const quint32 value = QHostAddress(ip).toIPv4Address();
            EXPECT_GE(value, c.first) << c.cidr << " " << ip.toStdString();
            EXPECT_LE(value, c.last) << c.cidr << " " << ip.toStdString();
        }
    }
}

TEST(EdgeSearchRules, RandomAddressesComeFromEveryRangeAsiaPacificFirst) {
    const CloudflareIPOptimizer optimizer =
        test::wait(CloudflareIPOptimizer::fromSettings(Settings::defaults()));
    LogCapture capture;
    const QStringList ips = optimizer.generateRandomIPs(2);
    ASSERT_EQ(ips.size(), 30);

    const QList<CFIPRange> ranges = CloudflareIPOptimizer::parseRanges(Settings::defaults().edgeRanges);
    ASSERT_EQ(ranges.size(), 15);
    // Gives the label of the first range that holds the address, or an empty text, which matches
    // no expected label.
    const auto rangeOf = [&ranges](const QString& ip) -> QString {
        for (const CFIPRange& range : ranges)
            if (QHostAddress(ip).isInSubnet(QHostAddress::parseSubnet(range.cidr)))
                return range.label;
        return {};
    };
    const QStringList expectedOrder = {QStringLiteral("亚太-新加坡"), QStringLiteral("亚太-香港"),
                                       QStringLiteral("亚太-东京"),   QStringLiteral("美国-洛杉矶"),
                                       QStringLiteral("美国-旧金山"), QStringLiteral("美国-西雅图")};
    // Each range fills two neighbouring places, so range i owns entries 2i and 2i + 1: i = 3
    // checks entries 6 and 7, the first ones after the three Asia-Pacific ranges.
    for (int i = 0; i < expectedOrder.size(); ++i) {
        EXPECT_EQ(rangeOf(ips[2 * i]), expectedOrder[i]) << i;
        EXPECT_EQ(rangeOf(ips[2 * i + 1]), expectedOrder[i]) << i;
    }
    EXPECT_EQ(rangeOf(ips.last()), QStringLiteral("澳洲-悉尼"));

    const QStringList lines = capture.linesOf(QStringLiteral("CF IP Generator"));
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("Generating random IPs from 15 ranges"));
    EXPECT_EQ(lines[1], QStringLiteral("IPs per range: 2"));
    EXPECT_EQ(lines[2], QStringLiteral("Prioritize Asia-Pacific: true"));
    EXPECT_TRUE(
        lines[3].startsWith(QStringLiteral("亚太-新加坡 (103.21.244.0/22): %1, %2").arg(ips[0], ips[1])))
        << lines[3].toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Total generated: 30 IPs"));
}

TEST(EdgeSearchRules, RangeEntriesParseWithAndWithoutLabels) {
    // The blank entry is dropped, so four texts give three ranges, and the spaces around the
    // second are trimmed before it is split. A loopback range counts as Asia-Pacific here, so the
    // label decides that and not the address.
    const QList<CFIPRange> ranges = CloudflareIPOptimizer::parseRanges(
        {QStringLiteral("127.0.1.0/27 亚太-本地A"), QStringLiteral("  10.0.0.0/8  "), QString(),
         QStringLiteral("131.0.72.0/22 澳洲-悉尼")});
    ASSERT_EQ(ranges.size(), 3);
    EXPECT_EQ(ranges[0].cidr, QStringLiteral("127.0.1.0/27"));
    EXPECT_TRUE(ranges[0].isAsiaPacific());
    EXPECT_EQ(ranges[1].label, QString());
    EXPECT_FALSE(ranges[1].isAsiaPacific());
    EXPECT_FALSE(ranges[2].isAsiaPacific()) << "Sydney is not searched first";
}

} // namespace
