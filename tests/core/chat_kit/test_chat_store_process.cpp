// Stored messages across processes: a restart keeps them and the kit reports them in time order; a process
// killed while it stores messages loses none that it had committed.
#include "chat_kit_fixture.h"

#include "support/wait.h"

#include <QProcess>

#include <csignal>
#include <set>

namespace solvane::test {
namespace {

// The probe prints one id per line. Blank lines, such as the one split() yields after the final
// newline, are skipped, since toLongLong() would turn them into a false id 0.
std::vector<qint64> idsOf(const QByteArray& output) {
    std::vector<qint64> ids;
    for (const auto& line : output.split('\n'))
        if (!line.trimmed().isEmpty())
            ids.push_back(line.trimmed().toLongLong());
    return ids;
}

// A separate process stores 30 messages from id 1000 on and exits before the client opens the same
// file, so whatever the client reports must have come from disk.
TEST_F(ChatKitDevstackTest, StoredMessagesSurviveARestartAndAreReportedInTimeOrder) {
    const chat::ChatwootUser u = user(QStringLiteral("restart@solvane.test"));
    const auto o = options();
    // Built from the same base URL, identifier and inbox token that the client is given below.
    // Under a different key the client would not find the messages.
    const QString key = chat::ChatwootParameters::clientInstanceKeyOf(o.baseUrl, *u.identifier, o.inboxToken);
    const ToolResult written =
        runTool(QStringLiteral(SOLVANE_CHAT_STORE_PROBE),
                {QStringLiteral("write"), o.databasePath, key, QStringLiteral("1000"), QStringLiteral("30")});
    ASSERT_EQ(written.exitCode, 0) << written.err;

    auto events = std::make_shared<ChatEvents>();
    auto client = connected(o, u, events);
    wait(client->loadMessages());
    ASSERT_EQ(events->persisted.size(), 1u);
    const auto& list = events->persisted.front();
    ASSERT_EQ(list.size(), 30u);
    // Neighbours may share a time, so only a step from older to newer fails.
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_GE(*list[i - 1].createdAtMs(), *list[i].createdAtMs()) << "newest first at " << i;
    // Ids and times run in opposite directions inside each block of ten.
    EXPECT_EQ(list.front().id, 1020);
    // Ids 1000 to 1029 form three blocks. The newest block is 1020 to 1029, where the lowest id is
    // newest; the oldest is 1000 to 1009, where the highest id is oldest.
    EXPECT_EQ(list.back().id, 1009);
    EXPECT_EQ(events->names.back(), "retrieved");
}

// The writer is asked for a million messages so that it is still busy when the kill arrives after
// some 200 of them.
TEST_F(ChatKitDevstackTest, KilledWriterLosesNoCommittedMessage) {
    const QString path = dir_.filePath(QStringLiteral("killed.sqlite"));
    QProcess writer;
    writer.start(QStringLiteral(SOLVANE_CHAT_STORE_PROBE),
                 {QStringLiteral("write"), path, QStringLiteral("key"), QStringLiteral("1"),
                  QStringLiteral("1000000")});
    ASSERT_TRUE(writer.waitForStarted());
    QByteArray output;
    ASSERT_TRUE(pumpUntil([&] {
        writer.waitForReadyRead(50);
        output += writer.readAllStandardOutput();
        return output.count('\n') >= 200;
    }));
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    ASSERT_TRUE(writer.waitForFinished());
    // Lines already in the pipe when the process died still count as reported, so they are
    // collected after it has finished.
    output += writer.readAllStandardOutput();
    // The kill can cut the last line short, and half a number would look like a lost id. Only text
    // up to the last newline is used; with no newline, -1 + 1 leaves it empty.
    const std::vector<qint64> committed = idsOf(output.left(output.lastIndexOf('\n') + 1));

    const ToolResult read = runTool(QStringLiteral(SOLVANE_CHAT_STORE_PROBE),
                                    {QStringLiteral("read"), path, QStringLiteral("key")});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    const auto stored = idsOf(QByteArray::fromStdString(read.out));
    const std::set<qint64> storedSet(stored.begin(), stored.end());
    ASSERT_GE(committed.size(), 200u);
    for (const qint64 id : committed)
        EXPECT_TRUE(storedSet.contains(id)) << "lost message " << id;
    // The writer may die after a commit but before printing its id, so one stored message more
    // than was reported is allowed.
    EXPECT_LE(stored.size(), committed.size() + 1);
}

} // namespace
} // namespace solvane::test
