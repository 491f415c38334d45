/*
 * Follows a log line from log() to its three destinations: scoped captures, a rotating file and
 * Qt's debug output. A capture sees lines only while it exists, whereas the file and the debug
 * switch are settings of the whole process, so the tests that change them put them back. The last
 * test checks how an overlong line is shortened before it is captured.
 */
#include "infra/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

using namespace solvane;

TEST(Log, LinesCarryTheirBracketedTagAndReachEveryCapture) {
    LogCapture outer;
    {
        LogCapture inner;
        log(QStringLiteral("SPX"), QStringLiteral("route ok"));
        EXPECT_EQ(inner.lines(), QStringList{QStringLiteral("[SPX] route ok")});
    }
    log(QStringLiteral("SingBox Windows"), QStringLiteral("Setup completed"));
    // The outer capture has both lines, including the one logged while the inner capture was
    // active.
    EXPECT_EQ(outer.lines().size(), 2);
    EXPECT_EQ(outer.linesOf(QStringLiteral("SingBox Windows")),
              QStringList{QStringLiteral("Setup completed")});
    // Tags are compared whole: "SingBox" is only the beginning of the tag that was logged.
    EXPECT_TRUE(outer.linesOf(QStringLiteral("SingBox")).isEmpty());
}

TEST(Log, FileRotatesAndKeepsTheConfiguredNumberOfFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logs/solvane.log"));
    // The file limit is 200 bytes and the 3 counts the current file, leaving room for .1 and .2.
    // Forty lines of at least 36 characters come to over 1400 bytes, enough to rotate past all
    // three.
    configureLogFile({path, 200, 3});
    for (int i = 0; i < 40; ++i)
        log(QStringLiteral("Test"), QStringLiteral("line %1 with some padding text").arg(i));
    // Reset before the temporary folder is deleted, so later tests do not log into it.
    configureLogFile({});

    QFile current(path);
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(current.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("[Test] line 39 with some padding text")));
    EXPECT_LE(current.size(), 200 + 64);
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".1")));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".2")));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".3")));
    // Readable by the user alone, the folder as well as each file.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Qt reports the rights of the current user besides those of the owner, so both are masked
    // out; whatever remains, such as group read, fails the check.
    for (const QString& file : {path, path + QStringLiteral(".1"), path + QStringLiteral(".2")})
        EXPECT_EQ(QFile::permissions(file) & ~(ownerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser),
                  QFileDevice::Permissions())
            << file.toStdString();
    // The owner needs the execute bit to enter a folder, so only the bits of group and others are
    // tested here.
    EXPECT_EQ(
        QFile::permissions(dir.filePath(QStringLiteral("logs"))) &
            (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
        QFileDevice::Permissions());
}

namespace {

QStringList debugOutput; // what reached Qt's message handler, split into lines

// One message may carry several log lines. Splitting it makes the comparison independent of how
// the lines were batched.
void collectDebugOutput(QtMsgType, const QMessageLogContext&, const QString& message) {
    debugOutput += message.split(QLatin1Char('\n'));
}

} // namespace

TEST(Log, DebugOutputGetsEveryLineOnceInOrderByTheNextLoopTurn) {
    const bool wasOn = debugOutputEnabled();
    setDebugOutput(true);
    const auto previous = qInstallMessageHandler(&collectDebugOutput);
    debugOutput.clear();
    QStringList expected;
    // More than one batch's worth from two threads in turn, then a few more that wait for the loop.
    for (int i = 0; i < 2000; ++i) {
        const QString text =
            QStringLiteral("burst line %1 padded to a realistic length of a request line").arg(i);
        if (i % 2 == 0) {
            log(QStringLiteral("Test"), text);
        } else {
            // Joined at once, which keeps the order of lines predictable and the captured text
            // alive while the thread uses it.
            std::thread other([&text] { log(QStringLiteral("Test"), text); });
            other.join();
        }
        expected.append(QStringLiteral("[Test] ") + text);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(debugOutput, expected);

    log(QStringLiteral("Test"), QStringLiteral("before the switch"));
    // A line logged before the switch must still come out, while one logged when output is off
    // must stay lost even after it is turned on again.
    setDebugOutput(false);
    log(QStringLiteral("Test"), QStringLiteral("while off"));
    QCoreApplication::processEvents();
    setDebugOutput(true);
    QCoreApplication::processEvents();
    setDebugOutput(wasOn);
    qInstallMessageHandler(previous);
    EXPECT_EQ(debugOutput.mid(expected.size()), QStringList{QStringLiteral("[Test] before the switch")});
}

TEST(Log, ALineIsCutAtFourKibibytesOfUtf8) {
    LogCapture capture;
    const struct {
        const char* name;
        QString text;
        // Three-byte characters fit 1365 times into 4096 bytes (4095 used). In the last row 4094
        // letters leave two bytes, too few for a four-byte emoji, so the cut falls before the
        // pair.
        qsizetype keptChars; // -1: the whole text
    } cases[] = {
        {"short", QStringLiteral("kept whole"), -1},
        {"ascii exactly 4 KiB", QString(4096, QLatin1Char('a')), -1},
        {"ascii over 4 KiB", QString(100000, QLatin1Char('a')), 4096},
        {"three-byte characters", QString(3000, QChar(0x4E2D)), 1365},
        {"a surrogate pair stays whole", QString(4094, QLatin1Char('a')) + QStringLiteral("😀😀"), 4094},
    };
    for (const auto& c : cases) {
        capture.clear();
        log(QStringLiteral("T"), c.text);
        const QString line = capture.linesOf(QStringLiteral("T")).value(0);
        if (c.keptChars < 0) {
            EXPECT_EQ(line, c.text) << c.name;
            continue;
        }
        EXPECT_TRUE(line.startsWith(c.text.left(c.keptChars))) << c.name;
        // Together with the check above this fixes the exact cut: the kept characters are there
        // and the next one is not.
        EXPECT_FALSE(line.startsWith(c.text.left(c.keptChars + 1))) << c.name;
        // The rest is counted in UTF-16 units: 100000 letters cut at 4096 report 95904 more.
        EXPECT_TRUE(
            line.endsWith(QStringLiteral(" … [cut, %1 more characters]").arg(c.text.size() - c.keptChars)))
            << c.name;
    }
}
