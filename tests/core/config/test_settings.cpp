/*
 * Follows settings from the values compiled in, through a profile file that replaces just the keys
 * it names, to load(), which picks the profile from its argument or from SOLVANE_SETTINGS and
 * falls back to the defaults when it has neither. Each profile is written to a temporary directory
 * and read back through the public functions. A profile that is missing or holds an unusable value
 * ends in SettingsError instead of quietly giving defaults.
 */
#include "config/settings.h"

#include "support/temp_environment.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace solvane;

namespace {

// The name is fixed and the file is truncated, so a second call in the same directory replaces the
// first profile; load one before writing the next. The file is closed on return, so its text is on
// disk before it is read.
QString writeProfile(const QTemporaryDir& dir, const QByteArray& text) {
    const QString path = dir.filePath(QStringLiteral("profile.ini"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    return path;
}

} // namespace

TEST(Settings, CompiledDefaultsTalkToNobody) {
    const Settings s = Settings::defaults();
    // The .invalid top-level domain is reserved and never resolves, so a build without a profile
    // cannot reach a real host.
    for (const QString& host : {s.frontHost, s.fallbackApiHost, s.dohHost, s.fallbackTestSni})
        EXPECT_TRUE(host.endsWith(QStringLiteral(".invalid"))) << host.toStdString();
    EXPECT_TRUE(s.chatBaseUrl.contains(QStringLiteral("your-")));
    EXPECT_TRUE(s.chatInboxToken.contains(QStringLiteral("your-")));
    EXPECT_EQ(s.edgeRanges.size(), 15);
    EXPECT_EQ(s.edgeRanges.first(), QStringLiteral("173.245.48.0/20 美国-洛杉矶"));
    EXPECT_EQ(s.defaultEdgeIps.size(), 16);
    EXPECT_EQ(s.signingKey.size(), 15);
    EXPECT_EQ(s.aesKeySeed.size(), 10);
}

TEST(Settings, ProfileOverridesOnlyWhatItNames) {
    QTemporaryDir dir;
    const QString path = writeProfile(dir, "front_host=front.solvane.test\n"
                                           "default_edge_ips=127.0.1.1, 127.0.1.2\n"
                                           "edge_ranges=127.0.1.0/26 亚太-本地\n"
                                           "edge_cache_max_age_hours=6\n"
                                           "extra_ca_bundle=ca.pem\n");
    const Settings s = Settings::fromFile(path);
    EXPECT_EQ(s.frontHost, QStringLiteral("front.solvane.test"));
    // The list is split at commas and the space after a comma is dropped.
    EXPECT_EQ(s.defaultEdgeIps, (QStringList{QStringLiteral("127.0.1.1"), QStringLiteral("127.0.1.2")}));
    EXPECT_EQ(s.edgeRanges, QStringList{QStringLiteral("127.0.1.0/26 亚太-本地")});
    EXPECT_EQ(s.edgeCacheMaxAgeHours, 6);
    // A relative path is taken from the profile's own directory, not from the working directory,
    // so a profile and its certificates can be moved together.
    EXPECT_EQ(s.extraCaBundle, dir.filePath(QStringLiteral("ca.pem")));
    // A key the profile does not name keeps its compiled default.
    EXPECT_EQ(s.fallbackApiHost, Settings::defaults().fallbackApiHost);
}

TEST(Settings, LoadFollowsSolvaneSettingsAndRefusesBadProfiles) {
    QTemporaryDir dir;
    solvane::test::ScopedEnvironment env;
    env.set("SOLVANE_SETTINGS", writeProfile(dir, "doh_host=127.0.0.53\n"));
    EXPECT_EQ(Settings::load().dohHost, QStringLiteral("127.0.0.53"));
    EXPECT_EQ(Settings::load(writeProfile(dir, "doh_host=other\n")).dohHost, QStringLiteral("other"));
    EXPECT_THROW(Settings::fromFile(dir.filePath(QStringLiteral("missing.ini"))), SettingsError);
    // A word where a number belongs is refused rather than read as 0 or as the default.
    EXPECT_THROW(Settings::fromFile(writeProfile(dir, "edge_cache_max_age_hours=soon\n")), SettingsError);
    env.unset("SOLVANE_SETTINGS");
    EXPECT_EQ(Settings::load().frontHost, Settings::defaults().frontHost);
}
