/*
 * Checks a typed key-value store kept in an INI file. Each test has its own temporary folder, and
 * some open a second store on the same path to see what the first one left there. Reads return an
 * optional, so a missing key or a value of another type gives nullopt and not a default.
 */
#include "infra/preference_store.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace solvane;

class PreferenceStoreTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no values carry over, and the folder lasts
    // until the test body has ended.
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("prefs.ini")); }
};

TEST_F(PreferenceStoreTest, ValuesSurviveANewStoreOnTheSameFile) {
    {
        PreferenceStore store(path());
        store.setInt(QStringLiteral("clash_api_port"), 43210);
        store.setInt(QStringLiteral("spx_time_skew_sec"), -30);
        store.setString(QStringLiteral("pending_outbound_tag"), QStringLiteral("日本 01, fast"));
        // INI files separate list items with commas, so "b,c" and the quoted JSON text must be
        // escaped to come back as one item each.
        store.setStringList(QStringLiteral("spx_persisted_pins"),
                            {QStringLiteral(R"({"ip":"1.2.3.4"})"), QStringLiteral("b,c")});
        // A list of one and an empty list are easily confused with a plain string and a missing
        // value in an INI file; both have to come back as lists.
        store.setStringList(QStringLiteral("one"), {QStringLiteral("only")});
        store.setStringList(QStringLiteral("none"), {});
    }
    PreferenceStore store(path());
    EXPECT_EQ(store.getInt(QStringLiteral("clash_api_port")), 43210);
    EXPECT_EQ(store.getInt(QStringLiteral("spx_time_skew_sec")), -30);
    EXPECT_EQ(store.getString(QStringLiteral("pending_outbound_tag")), QStringLiteral("日本 01, fast"));
    EXPECT_EQ(store.getStringList(QStringLiteral("spx_persisted_pins")),
              (QStringList{QStringLiteral(R"({"ip":"1.2.3.4"})"), QStringLiteral("b,c")}));
    EXPECT_EQ(store.getStringList(QStringLiteral("one")), QStringList{QStringLiteral("only")});
    EXPECT_EQ(store.getStringList(QStringLiteral("none")), QStringList{});
}

TEST_F(PreferenceStoreTest, AValueOfAnotherTypeOrNoValueReadsAsAbsent) {
    PreferenceStore store(path());
    store.setString(QStringLiteral("text"), QStringLiteral("42"));
    store.setInt(QStringLiteral("number"), 42);
    // The text "42" looks like a number but was stored as a string, and the store does not convert
    // it.
    EXPECT_EQ(store.getInt(QStringLiteral("text")), std::nullopt);
    EXPECT_EQ(store.getString(QStringLiteral("number")), std::nullopt);
    EXPECT_EQ(store.getStringList(QStringLiteral("text")), std::nullopt);
    EXPECT_EQ(store.getString(QStringLiteral("missing")), std::nullopt);
}

TEST_F(PreferenceStoreTest, RemovalDeletesOnlyThatKey) {
    PreferenceStore store(path());
    // One key name is close to the other, so removal has to match the full name.
    store.setInt(QStringLiteral("cf_optimized_ip_time_port_443"), 1);
    store.setString(QStringLiteral("cf_optimized_ip_port_443"), QStringLiteral("1.1.1.1"));
    store.remove(QStringLiteral("cf_optimized_ip_time_port_443"));
    EXPECT_FALSE(store.contains(QStringLiteral("cf_optimized_ip_time_port_443")));
    EXPECT_EQ(PreferenceStore(path()).getString(QStringLiteral("cf_optimized_ip_port_443")),
              QStringLiteral("1.1.1.1"));
}

TEST_F(PreferenceStoreTest, DefaultLocationLiesUnderTheConfigFolder) {
    PreferenceStore store;
    EXPECT_TRUE(store.fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")))
        << store.fileName().toStdString();
    // If this path changed, the store would open another file and earlier settings would seem
    // lost.
    EXPECT_TRUE(store.fileName().endsWith(QStringLiteral("Solvane/SolvaneVPN.ini")));
}
