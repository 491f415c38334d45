#include "infra/log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace solvane;

TEST(Log, LinesCarryTheirBracketedTagAndReachEveryCapture) {
    LogCapture outer;
    {
        LogCapture inner;
        log(QStringLiteral("SPX"), QStringLiteral("route ok"));
        EXPECT_EQ(inner.lines(), QStringList{QStringLiteral("[SPX] route ok")});
    }
    log(QStringLiteral("SingBox Windows"), QStringLiteral("Setup completed"));
    EXPECT_EQ(outer.lines().size(), 2);
    EXPECT_EQ(outer.linesOf(QStringLiteral("SingBox Windows")),
              QStringList{QStringLiteral("Setup completed")});
    EXPECT_TRUE(outer.linesOf(QStringLiteral("SingBox")).isEmpty());
}

TEST(Log, FileRotatesAndKeepsTheConfiguredNumberOfFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logs/solvane.log"));
    configureLogFile({path, 200, 3});
    for (int i = 0; i < 40; ++i)
        log(QStringLiteral("Test"), QStringLiteral("line %1 with some padding text").arg(i));
    configureLogFile({});

    QFile current(path);
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(current.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("[Test] line 39 with some padding text")));
    EXPECT_LE(current.size(), 200 + 64);
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".1")));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".2")));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".3")));
}
