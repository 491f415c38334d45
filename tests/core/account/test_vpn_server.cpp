/*
 * Pins down how a server entry is read from loosely typed JSON and what the entry then reports.
 * fromNode has to cope with missing, blank or wrongly typed fields by falling back to defaults,
 * not by throwing. The later tests cover the built-in entries and copyWithLatency, which leaves
 * its source as it was and hands a measurement to a new entry. isLatencyStale then judges that
 * measurement's age against a time given by the caller.
 */
#include "account/vpn_server.h"

#include <gtest/gtest.h>

using namespace solvane;
using lenient::Json;

TEST(VpnServer, FromNodeReadsOddValuesLeniently) {
    struct Case {
        const char* node;
        QString flag, name, address, asset;
        // The tag repeats the trimmed name but has no value when the name is missing or blank,
        // although name() then shows "Unknown".
        std::optional<QString> tag;
        // A whole number or its text form counts as an id, so "42" gives 42, while 42.0 and
        // "forty-two" give none.
        std::optional<qint64> id;
    };
    // Expected when tags is missing, empty or not a list.
    const QString globe = QStringLiteral("🌐");
    // An icon of its own is expected for the exact tag "JP"; "jp" and " US" get this one, since
    // the flag is neither trimmed nor changed in case before the lookup.
    const QString smart = QStringLiteral("assets/flags/smart.svg");
    // The address comes from host, then server_name, with blank values passed over: an empty host
    // and " sni.example " give "sni.example". With neither, it is "N/A".
    const std::vector<Case> cases{
        {R"({"tags": ["JP", "premium"], "name": "东京 01", "host": "jp1.example", "id": 7})", "JP", "东京 01",
         "jp1.example", "assets/flags/jp.svg", QStringLiteral("东京 01"), 7},
        {R"({"tags": ["jp"], "name": "x"})", "jp", "x", "N/A", smart, QStringLiteral("x"), {}},
        {R"({"name": "x"})", globe, "x", "N/A", smart, QStringLiteral("x"), {}},
        {R"({"tags": [], "name": "x"})", globe, "x", "N/A", smart, QStringLiteral("x"), {}},
        {R"({"tags": "US", "name": "x"})", globe, "x", "N/A", smart, QStringLiteral("x"), {}},
        {R"({"tags": [" US"], "name": "   "})", " US", "Unknown", "N/A", smart, {}, {}},
        {R"({"name": "  Tokyo  ", "host": "", "server_name": " sni.example "})",
         globe,
         "Tokyo",
         "sni.example",
         smart,
         QStringLiteral("Tokyo"),
         {}},
        {R"({"host": "  ", "server_name": "", "id": "42"})", globe, "Unknown", "N/A", smart, {}, 42},
        {R"({"id": "forty-two"})", globe, "Unknown", "N/A", smart, {}, {}},
        {R"({"id": 42.0, "name": 5})", globe, "5", "N/A", smart, QStringLiteral("5"), {}},
        {R"("not an object")", globe, "Unknown", "N/A", smart, {}, {}},
    };
    for (const auto& c : cases) {
        const auto server = VpnServer::fromNode(Json::parse(c.node));
        EXPECT_EQ(server.flag(), c.flag) << c.node;
        EXPECT_EQ(server.name(), c.name) << c.node;
        EXPECT_EQ(server.address(), c.address) << c.node;
        EXPECT_EQ(server.flagAsset(), c.asset) << c.node;
        EXPECT_EQ(server.tag(), c.tag) << c.node;
        EXPECT_EQ(server.id(), c.id) << c.node;
        EXPECT_FALSE(server.isSmart());
        EXPECT_EQ(server.latency(), std::nullopt);
    }
}

TEST(VpnServer, LastCheckAtKeepsSecondsAndMilliseconds) {
    // The value is kept in whatever unit it arrives, as a number or as text: ten digits stay ten
    // and thirteen stay thirteen, so a caller has to tell the units apart.
    EXPECT_EQ(VpnServer::fromNode(Json::parse(R"({"last_check_at": 1700000000})")).lastCheckAt(), 1700000000);
    EXPECT_EQ(VpnServer::fromNode(Json::parse(R"({"last_check_at": "1700000000123"})")).lastCheckAt(),
              1700000000123);
}

TEST(VpnServer, ConstantEntries) {
    const auto& smart = VpnServer::smartChoice();
    EXPECT_TRUE(smart.isSmart());
    EXPECT_EQ(smart.name(), QStringLiteral("智能选择"));
    EXPECT_EQ(smart.flagAsset(), QStringLiteral("assets/flags/smart.svg"));
    // Unlike an entry read from a node, this one has a name but no tag.
    EXPECT_EQ(smart.tag(), std::nullopt);
    const auto& defaults = VpnServer::defaultServers();
    ASSERT_EQ(defaults.size(), 10);
    EXPECT_EQ(defaults.front().address(), QStringLiteral("79.110.53.95"));
    EXPECT_EQ(defaults.back().name(), QStringLiteral("Netherlands"));
    for (const auto& server : defaults)
        EXPECT_EQ(server.flagAsset(), QStringLiteral("assets/flags/smart.svg"))
            << server.name().toStdString();
}

TEST(VpnServer, LatencyFreshnessAndCopies) {
    const auto node = VpnServer::fromNode(Json::parse(R"({"name": "a", "id": 3, "tags": ["SG"]})"));
    // An entry that was never measured counts as stale.
    EXPECT_TRUE(node.isLatencyStale());
    const QDateTime tested = QDateTime::currentDateTime();
    // A latency of -1 is stored as it is and stays distinct from having no measurement.
    const auto measured = node.copyWithLatency(-1, tested);
    EXPECT_EQ(measured.latency(), -1);
    EXPECT_EQ(measured.tag(), node.tag());
    EXPECT_EQ(measured.id(), 3);
    EXPECT_EQ(measured.flagAsset(), QStringLiteral("assets/flags/sg.svg"));
    // Passing the time in keeps the limit exact: a measurement is still fresh at 300 s and stale
    // one millisecond later.
    EXPECT_FALSE(measured.isLatencyStale(tested.addSecs(299)));
    EXPECT_FALSE(measured.isLatencyStale(tested.addSecs(300)));
    EXPECT_TRUE(measured.isLatencyStale(tested.addMSecs(300001)));
    EXPECT_TRUE(measured.isLatencyStale(tested.addSecs(301)));
    EXPECT_EQ(node.latency(), std::nullopt); // the original is unchanged
}
