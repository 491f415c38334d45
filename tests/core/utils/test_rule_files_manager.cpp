/*
 * Runs RuleFilesManager against a temporary LOCALAPPDATA and checks both the files it leaves and
 * the log lines it writes. The cases go from a first run, through a repeated run over changed and
 * emptied files, to failures in the middle of the list. Files are handled in the order of
 * ruleFileNames, and several checks rely on that order: those before a failing file are there
 * afterwards, those behind it are not.
 */
#include "utils/rule_files_manager.h"

#include "common/rule_set_format.h"
#include "infra/log.h"
#include "support/temp_environment.h"

#include "support/wait.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace solvane;
using solvane::test::ScopedEnvironment;

namespace {

// root is declared before env, so the temporary folder is removed only after env has been
// destroyed.
class RuleFilesTest : public testing::Test {
protected:
    void SetUp() override { env.set("LOCALAPPDATA", root.path()); }

    QString targetDir() const {
        return QDir(root.path()).filePath(QStringLiteral("sing-box/working/files/rules"));
    }
    QString target(const QString& name) const { return QDir(targetDir()).filePath(name); }

    // A file that can't be opened reads as empty, so a check for non-empty bytes also catches a
    // missing file.
    QByteArray readFile(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The fatal assertion only leaves this helper; the calling test goes on.
    void writeFile(const QString& path, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The capture has to exist before the work starts. When ensureRuleFiles fails, wait throws and
    // the lines are lost with this frame, so the failure tests make their own capture.
    QStringList run(QString assetRoot = RuleFilesManager::defaultAssetRoot()) {
        LogCapture capture;
        test::wait(RuleFilesManager::ensureRuleFiles(std::move(assetRoot)));
        return capture.linesOf(QStringLiteral("RuleFiles"));
    }

    QTemporaryDir root;
    ScopedEnvironment env;
};

TEST_F(RuleFilesTest, FirstRunCreatesTheFolderAndCopiesAllFiveValidRuleSets) {
    const QStringList lines = run();
    const QString dir = QDir::toNativeSeparators(targetDir());
    // The whole log is compared, so the order counts: two lines for the folder, one for each file,
    // then the closing line.
    QStringList expected{QStringLiteral("Created directory: ") + dir,
                         QStringLiteral("Target directory: ") + dir};
    for (const auto& name : RuleFilesManager::ruleFileNames()) {
        const QByteArray bytes = readFile(target(name));
        ASSERT_FALSE(bytes.isEmpty()) << name.toStdString();
        EXPECT_NO_THROW(ruleset::decode(bytes.toStdString())) << name.toStdString();
        expected.append(QStringLiteral("Copied: %1 -> %2 (%3 bytes)")
                            .arg(name, QDir::toNativeSeparators(target(name)))
                            .arg(bytes.size()));
    }
    expected.append(QStringLiteral("All rule files ensured successfully"));
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(QFile::exists(target(QStringLiteral("geosite-geolocation-!cn.srs"))));
}

TEST_F(RuleFilesTest, SecondRunWritesNothingAndKeepsChangedFilesButRewritesEmptyOnes) {
    run();
    writeFile(target(QStringLiteral("geosite-cn.srs")), "locally changed");
    writeFile(target(QStringLiteral("geoip-cn.srs")), "");
    const QByteArray shipped =
        readFile(RuleFilesManager::defaultAssetRoot() + QStringLiteral("/geoip-cn.srs"));

    // Seven lines: the target folder, five files and the closing line, with no "Created directory"
    // since the folder is there. File lines start at index 1, so geosite-cn.srs, second in the
    // list, is at index 2 and geoip-cn.srs, the fifth, at index 5.
    const QStringList lines = run();
    EXPECT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("Target directory: ") + QDir::toNativeSeparators(targetDir()));
    EXPECT_EQ(lines[2], QStringLiteral("File exists: geosite-cn.srs (15 bytes)"));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("Copied: geoip-cn.srs -> ")));
    EXPECT_EQ(readFile(target(QStringLiteral("geosite-cn.srs"))), "locally changed");
    EXPECT_EQ(readFile(target(QStringLiteral("geoip-cn.srs"))), shipped);
    EXPECT_EQ(lines.filter(QStringLiteral("File exists")).size(), 4);
}

TEST_F(RuleFilesTest, MissingAssetStopsAtThatFileAndKeepsEarlierCopies) {
    QTemporaryDir assets;
    // Only the first two rule sets are supplied, so the third, geosite-geolocation-cn.srs, is the
    // first that can't be copied.
    for (const auto& name : RuleFilesManager::ruleFileNames().mid(0, 2))
        QFile::copy(RuleFilesManager::defaultAssetRoot() + QLatin1Char('/') + name, assets.filePath(name));

    LogCapture capture;
    EXPECT_THROW(test::wait(RuleFilesManager::ensureRuleFiles(assets.path())), RuleFileError);
    const QStringList lines = capture.linesOf(QStringLiteral("RuleFiles"));
    EXPECT_TRUE(QFile::exists(target(QStringLiteral("geosite-cn.srs"))));
    EXPECT_FALSE(QFile::exists(target(QStringLiteral("geosite-geolocation-cn.srs"))));
    EXPECT_FALSE(QFile::exists(target(QStringLiteral("geoip-cn.srs"))));
    ASSERT_GE(lines.size(), 3);
    const auto tail = lines.mid(lines.size() - 3);
    EXPECT_TRUE(tail[0].startsWith(QStringLiteral("Failed to copy geosite-geolocation-cn.srs: ")));
    EXPECT_TRUE(tail[1].startsWith(QStringLiteral("Failed to ensure rule files: ")));
    // Both lines must give the same reason. Skipping past the first ": " removes their different
    // openings and leaves the reason to compare.
    EXPECT_EQ(tail[0].mid(tail[0].indexOf(QStringLiteral(": ")) + 2),
              tail[1].mid(tail[1].indexOf(QStringLiteral(": ")) + 2));
    EXPECT_TRUE(tail[2].startsWith(QStringLiteral("Stack trace: ")));
    EXPECT_TRUE(tail[2].contains(QStringLiteral("rule_files_manager.cpp")));
}

TEST_F(RuleFilesTest, UnwritableTargetStopsAtThatFile) {
    // The folder must exist first, because creating the link does not create its parent.
    QDir().mkpath(targetDir());
    // A link into a folder that does not exist: the file counts as missing and cannot be written.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("no-such-folder/x")),
                            target(QStringLiteral("geosite-cn.srs"))));
    LogCapture capture;
    EXPECT_THROW(test::wait(RuleFilesManager::ensureRuleFiles()), RuleFileError);
    const QStringList lines = capture.linesOf(QStringLiteral("RuleFiles"));
    EXPECT_TRUE(lines.filter(QStringLiteral("Failed to copy geosite-cn.srs: Cannot open")).size() == 1)
        << lines.join('\n').toStdString();
    // geosite-private.srs comes before the blocked file, so its copy stays, while geoip-cn.srs
    // comes later and is not reached.
    EXPECT_TRUE(QFile::exists(target(QStringLiteral("geosite-private.srs"))));
    EXPECT_FALSE(QFile::exists(target(QStringLiteral("geoip-cn.srs"))));
}

TEST_F(RuleFilesTest, EmptyLocalAppDataFallsBackToThePlatformDataFolder) {
    QTemporaryDir dataHome;
    // Replaces the value from SetUp; an empty variable has to count as unset. Only the path is
    // worked out here, no rule set is copied.
    env.set("LOCALAPPDATA", QString());
    env.set("XDG_DATA_HOME", dataHome.path());
    EXPECT_EQ(test::wait(RuleFilesManager::getTargetDirectory()),
              QDir::toNativeSeparators(
                  QDir(dataHome.path()).filePath(QStringLiteral("sing-box/working/files/rules"))));
}

} // namespace
