// The login entry on this desktop: written where the XDG rules say, read back as a desktop reads it (the
// program and the minimised flag, whatever characters the program's path holds), removed again, and a
// refusal of the file system reported.
#include "services/launch_at_login.h"

#include "desktop_entry.h"
#include "support/temp_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::app;

namespace {

// Runs LaunchAtLogin against temporary directories, with the environment redirected before each
// object is built so that the entry lands there and not in the real user's autostart folder. The
// first test takes a table of configurations through one cycle: off, on, on again, read back, off,
// off again. The second makes the write fail and checks that the failure shows both in the return
// value and in the state read afterwards.
enum class ConfigHome { Set, Unset, Relative };

struct EntryCase {
    const char* name;
    ConfigHome configHome;
    QString program;
};

} // namespace

TEST(LaunchAtLogin, TheEntryIsWrittenWhereXdgSaysAndStartsTheProgramMinimised) {
    // The second path holds a space and the third the characters that quoting in an Exec line must
    // escape, so a program path written out raw would not read back as the same argument.
    const EntryCase cases[] = {
        {"config home set", ConfigHome::Set, QStringLiteral("/opt/solvane/solvane")},
        {"config home unset", ConfigHome::Unset, QStringLiteral("/home/user/Solvane VPN/bin/solvane")},
        {"config home relative", ConfigHome::Relative,
         QStringLiteral("/tmp/odd \"quoted\" $HOME `tick` back\\slash 100%/solvane")},
    };
    for (const EntryCase& entryCase : cases) {
        SCOPED_TRACE(entryCase.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        test::ScopedEnvironment environment;
        environment.set("HOME", home.path());
        // This default serves both the unset and the relative case: a relative XDG_CONFIG_HOME has
        // to be ignored, not resolved against the working directory.
        QString expectedFolder = home.path() + QStringLiteral("/.config/autostart");
        if (entryCase.configHome == ConfigHome::Set) {
            environment.set("XDG_CONFIG_HOME", home.path() + QStringLiteral("/elsewhere"));
            expectedFolder = home.path() + QStringLiteral("/elsewhere/autostart");
        } else if (entryCase.configHome == ConfigHome::Unset) {
            // The session running the tests may have set the variable itself, which would hide the
            // fallback to HOME.
            environment.unset("XDG_CONFIG_HOME");
        } else {
            environment.set("XDG_CONFIG_HOME", QStringLiteral("relative/config"));
        }

        const LaunchAtLogin entry(entryCase.program);
        EXPECT_FALSE(entry.isEnabled());
        ASSERT_TRUE(entry.setEnabled(true));
        EXPECT_TRUE(entry.isEnabled());
        EXPECT_EQ(QFileInfo(entry.location()).absolutePath(), expectedFolder);
        ASSERT_TRUE(entry.setEnabled(true)) << "turning it on twice writes the same entry";
        // Counting the files catches a second call that adds an entry under another name.
        const QStringList written = QDir(expectedFolder).entryList(QDir::Files);
        ASSERT_EQ(written.size(), 1) << written.join(u' ').toStdString();
        EXPECT_TRUE(written.constFirst().endsWith(QStringLiteral(".desktop")));

        const auto read = test::readDesktopEntry(entry.location());
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->firstGroup, QStringLiteral("Desktop Entry"));
        EXPECT_EQ(read->keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
        EXPECT_FALSE(read->keys.value(QStringLiteral("Name")).isEmpty());
        const auto arguments = test::execArguments(read->keys.value(QStringLiteral("Exec")));
        ASSERT_TRUE(arguments.has_value()) << read->keys.value(QStringLiteral("Exec")).toStdString();
        // Comparing whole lists also checks the splitting: "/home/user/Solvane VPN/bin/solvane"
        // must come back as one argument followed by the flag, two in all and not three.
        EXPECT_EQ(*arguments, (QStringList{entryCase.program, LaunchAtLogin::minimizedFlag()}))
            << arguments->join(u'|').toStdString();

        ASSERT_TRUE(entry.setEnabled(false));
        EXPECT_FALSE(entry.isEnabled());
        EXPECT_FALSE(QFileInfo::exists(entry.location()));
        EXPECT_TRUE(entry.setEnabled(false)) << "turning it off twice is no failure";
    }
}

TEST(LaunchAtLogin, AFolderThatCannotBeMadeLeavesTheSwitchOff) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    test::ScopedEnvironment environment;
    environment.set("XDG_CONFIG_HOME", config.path());
    // A file where the autostart folder belongs.
    QFile blocker(config.path() + QStringLiteral("/autostart"));
    // Opening for writing creates the empty file, and a directory cannot be made under a name
    // already taken, even when the tests run as root, whom folder permissions would not stop.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const LaunchAtLogin entry(QStringLiteral("/opt/solvane/solvane"));
    EXPECT_FALSE(entry.setEnabled(true));
    EXPECT_FALSE(entry.isEnabled());
    // With no entry there, turning it off succeeds even though the folder is unusable.
    EXPECT_TRUE(entry.setEnabled(false));
}
