// The support chat from the command line, as a user runs it against the devstack's chat server: a guest's
// chat shows an agent reply posted through the agent console, a typed line reaches the server, Ctrl-C leaves;
// --send delivers one message and exits.
#include "devstack/chat_devstack_test.h"

#include "support/log_files.h"
#include "support/pump.h"
#include "support/temp_environment.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace solvane::test;
using nlohmann::json;

namespace {

// Milliseconds. This is the ceiling for a hung run, not an expected duration: a wait ends as soon
// as its condition holds.
constexpr int kPatience = 60000;

// One `solvane-cli chat --guest` run and what it has printed so far.
struct GuestChat {
    // start() returns before the program is running, so each test asserts started() first. The
    // child inherits the test's environment as it is at this moment, so a variable meant for it
    // has to be set before the GuestChat is constructed.
    GuestChat() {
        process.start(QStringLiteral(SOLVANE_CLI_BINARY),
                      {QStringLiteral("chat"), QStringLiteral("--guest")});
    }
    bool started() { return process.waitForStarted(); }
    // Whether `text` is printed before the program ends (or a limit for a hung run passes).
    bool sees(const QString& text) {
        // The wait also ends when the program exits, so its result alone does not prove that the
        // text was printed; the second contains() tells the two endings apart. Text that was
        // printed earlier satisfies the call at once, because the search covers the whole output.
        return pumpUntil(
                   [&] {
                       output += QString::fromUtf8(process.readAllStandardOutput());
                       return output.contains(text) || process.state() == QProcess::NotRunning;
                   },
                   std::chrono::milliseconds(kPatience)) &&
               output.contains(text);
    }
    // Ctrl-C; whether the program then ended.
    bool interrupt() {
        ::kill(pid_t(process.processId()), SIGINT);
        // False if the limit passes first. The tests assert this result before they read the exit
        // code, which means something only for a finished process.
        return process.waitForFinished(kPatience);
    }

    QProcess process;
    // Standard output since the start, appended by sees() and not cleared between calls, so a test
    // can also count how often a text was printed. Standard error is not collected here.
    QString output;
};

class CliChatTest : public ChatDevstackTest {
protected:
    // The profile is passed through the environment, so both ways of starting the CLI, GuestChat
    // and runTool, pick it up without an extra argument.
    void SetUp() override { environment.set("SOLVANE_SETTINGS", devstack_->profilePath()); }

    // The conversation of the contact whose identifier begins with `prefix`; null while there is none.
    static json conversationOf(const std::string& prefix) {
        // The first match in the console's order wins. rfind with position 0 compares at the start
        // of the identifier alone: "guest-7" matches "guest-", "my-guest-7" does not.
        for (const auto& c : console_->console("GET", "/conversations").body)
            if (c["contact"].value("identifier", "").rfind(prefix, 0) == 0)
                return c;
        // Becomes a JSON null, which callers test with is_null() before they index into the
        // result.
        return nullptr;
    }
    static bool serverReceived(const std::string& content) {
        // The content must match in full, as the body of an HTTP POST. is_object() has to come
        // before value(), which throws on JSON that is not an object. This looks once and does not
        // wait, so a test that expects a message still on its way wraps it in pumpUntil.
        for (const auto& entry : console_->console("GET", "/received").body)
            if (entry["via"] == "http" && entry["method"] == "POST" && entry["body"].is_object() &&
                entry["body"].value("content", "") == content)
                return true;
        return false;
    }

    ScopedEnvironment environment;
};

TEST_F(CliChatTest, GuestChatShowsAgentRepliesAndSendsTypedLines) {
    GuestChat chat;
    ASSERT_TRUE(chat.started());
    ASSERT_TRUE(chat.sees(QStringLiteral("已连接"))) << chat.output.toStdString();
    json conversation;
    // The assignment inside the predicate keeps the conversation for the lines below; a null
    // result keeps the wait going.
    ASSERT_TRUE(pumpUntil([&] { return !(conversation = conversationOf("guest-")).is_null(); }));
    const std::string id = std::to_string(conversation["id"].get<long long>());

    // Control characters of a peer never reach the terminal.
    ASSERT_EQ(console_
                  ->console("POST", "/conversations/" + id + "/messages",
                            json{{"content", "您好，\x1b[31m请问有什么可以帮您？"}})
                  .status,
              200);
    // Just the escape character is dropped, not the whole colour sequence: "\x1b[31m" arrives as
    // the plain text "[31m", which a terminal shows literally.
    ASSERT_TRUE(chat.sees(QStringLiteral("客服：您好，[31m请问有什么可以帮您？")))
        << chat.output.toStdString();
    EXPECT_FALSE(chat.output.contains(QChar(0x1b)));

    ASSERT_EQ(console_->console("POST", "/conversations/" + id + "/typing?on=1").status, 200);
    EXPECT_TRUE(chat.sees(QStringLiteral("客服正在输入"))) << chat.output.toStdString();
    ASSERT_EQ(console_->console("POST", "/presence?status=online").status, 200);
    EXPECT_TRUE(chat.sees(QStringLiteral("客服在线"))) << chat.output.toStdString();

    chat.process.write("我的账号无法连接\n");
    EXPECT_TRUE(
        pumpUntil([] { return serverReceived("我的账号无法连接"); }, std::chrono::milliseconds(kPatience)));
    // The program's own line comes back under the "我：" label, as an agent's comes under "客服：". It
    // may be printed before or after the server check above, since sees() searches the accumulated
    // output.
    EXPECT_TRUE(chat.sees(QStringLiteral("我：我的账号无法连接"))) << chat.output.toStdString();

    ASSERT_TRUE(chat.interrupt());
    // A program killed by an unhandled SIGINT would be reported as CrashExit, so NormalExit
    // together with code 0 shows that the chat caught Ctrl-C and left by itself.
    EXPECT_EQ(chat.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(chat.process.exitCode(), 0) << chat.process.readAllStandardError().toStdString();
}

TEST_F(CliChatTest, AnAgentReplyAfterADroppedSocketAppearsOnce) {
    GuestChat chat;
    ASSERT_TRUE(chat.started());
    ASSERT_TRUE(chat.sees(QStringLiteral("已连接"))) << chat.output.toStdString();
    // The console lists the newest conversation first: this guest's.
    const json conversation = conversationOf("guest-");
    ASSERT_FALSE(conversation.is_null());
    const std::string id = std::to_string(conversation["id"].get<long long>());

    // Refusal is set up before the drop. In the other order the client could reconnect at once,
    // and the reply would arrive over a live socket instead of falling into the gap.
    ASSERT_EQ(console_->console("POST", "/sockets/refuse?seconds=1").status, 200);
    ASSERT_EQ(console_->console("POST", "/drop").status, 200);
    ASSERT_EQ(
        console_->console("POST", "/conversations/" + id + "/messages", json{{"content", "断线期间的回复"}})
            .status,
        200);
    ASSERT_TRUE(chat.sees(QStringLiteral("客服：断线期间的回复"))) << chat.output.toStdString();
    // Once, even after the socket is back and the history was looked at again.
    console_->console("POST", "/conversations/" + id + "/messages", json{{"content", "之后"}});
    ASSERT_TRUE(chat.sees(QStringLiteral("客服：之后"))) << chat.output.toStdString();
    // Counts over everything printed since the start. A reply delivered both by the history and by
    // the returned socket would give 2.
    EXPECT_EQ(chat.output.count(QStringLiteral("断线期间的回复")), 1) << chat.output.toStdString();

    ASSERT_TRUE(chat.interrupt());
    EXPECT_EQ(chat.process.exitCode(), 0);
}

// The log of a whole chat (a reply, a typed line, a dropped socket and its return) names ids and lengths
// only: no pubsub token, source id, inbox token or message text.
TEST_F(CliChatTest, TheChatsLogHoldsNoTokenSourceIdInboxTokenOrMessageText) {
    // A data folder of its own, set before the chat starts, keeps the logs of other runs out of
    // the search below.
    QTemporaryDir data;
    environment.set("XDG_DATA_HOME", data.path());
    GuestChat chat;
    ASSERT_TRUE(chat.started());
    ASSERT_TRUE(chat.sees(QStringLiteral("已连接"))) << chat.output.toStdString();
    const json conversation = conversationOf("guest-");
    ASSERT_FALSE(conversation.is_null());
    const std::string id = std::to_string(conversation["id"].get<long long>());
    console_->console("POST", "/conversations/" + id + "/messages", json{{"content", "代理的秘密回答 4711"}});
    ASSERT_TRUE(chat.sees(QStringLiteral("客服：代理的秘密回答 4711"))) << chat.output.toStdString();
    chat.process.write("我的私人问题 0815\n");
    // The typed line has to reach the server before the socket is dropped, so that the log
    // searched below covers a completed send.
    ASSERT_TRUE(
        pumpUntil([] { return serverReceived("我的私人问题 0815"); }, std::chrono::milliseconds(kPatience)));
    ASSERT_EQ(console_->console("POST", "/drop").status, 200);
    console_->console("POST", "/conversations/" + id + "/messages", json{{"content", "断线后的秘密 4712"}});
    ASSERT_TRUE(chat.sees(QStringLiteral("客服：断线后的秘密 4712"))) << chat.output.toStdString();
    ASSERT_TRUE(chat.interrupt());

    // Read after the program has ended, so that nothing is still to be written. The wildcard also
    // takes in files whose names continue after ".log".
    const QString log = readLogFiles(data.path(), QStringLiteral("solvane-cli.log*"));
    // Without this check an empty or missing log would pass the search for secrets.
    ASSERT_TRUE(log.contains(QStringLiteral("[Chatwoot]"))) << "the chat wrote no log";
    // The message texts are searched without their trailing numbers, so a log line that cut
    // "代理的秘密回答 4711" short after the words would still be found.
    for (const std::string& secret :
         {conversation["contact"]["pubsub_token"].get<std::string>(),
          conversation["contact"]["source_id"].get<std::string>(), console_->inboxToken(),
          std::string("代理的秘密回答"), std::string("我的私人问题"), std::string("断线后的秘密")}) {
        // An empty string is contained in any text, so a missing value would be reported as a
        // leak; it stops the test here instead.
        ASSERT_FALSE(secret.empty());
        EXPECT_FALSE(log.contains(QString::fromStdString(secret))) << secret;
    }
}

TEST_F(CliChatTest, SendGivesUpWithExitCodeThreeWhenTheSocketNeverOpens) {
    // Sixty seconds of refusal far outlast the two seconds given to --timeout, so the socket
    // cannot open within this run.
    ASSERT_EQ(console_->console("POST", "/sockets/refuse?seconds=60").status, 200);
    const ToolResult sent =
        runTool(QStringLiteral(SOLVANE_CLI_BINARY),
                {QStringLiteral("chat"), QStringLiteral("--guest"), QStringLiteral("--send"),
                 QStringLiteral("没人收到"), QStringLiteral("--timeout"), QStringLiteral("2")},
                {}, kPatience);
    ASSERT_EQ(console_->console("POST", "/faults").status, 200);
    EXPECT_EQ(sent.exitCode, 3) << sent.out << sent.err;
    EXPECT_NE(sent.err.find("错误：消息未能在 2 秒内送达"), std::string::npos) << sent.err;
    EXPECT_FALSE(serverReceived("没人收到"));
}

TEST_F(CliChatTest, SendDeliversOneMessageAndExits) {
    const ToolResult sent = runTool(QStringLiteral(SOLVANE_CLI_BINARY),
                                    {QStringLiteral("chat"), QStringLiteral("--guest"),
                                     QStringLiteral("--send"), QStringLiteral("一条消息")},
                                    {}, kPatience);
    EXPECT_EQ(sent.exitCode, 0) << sent.out << sent.err;
    EXPECT_NE(sent.out.find("已送达"), std::string::npos) << sent.out;
    // Needs no wait: the program has already reported delivery and exited, so the server must hold
    // the message by now.
    EXPECT_TRUE(serverReceived("一条消息"));
}

TEST_F(CliChatTest, ATypedLineOverTheServersLimitIsRefusedAndTheChatGoesOn) {
    GuestChat chat;
    ASSERT_TRUE(chat.started());
    ASSERT_TRUE(chat.sees(QStringLiteral("已连接"))) << chat.output.toStdString();
    // One character over the limit of 150,000 named in the error text.
    const std::string tooLong(150001, 'x');
    chat.process.write(QByteArray::fromStdString(tooLong + "\n"));
    // In the interactive chat this error is on standard output, the stream sees() reads; a failed
    // --send reports on standard error.
    ASSERT_TRUE(chat.sees(QStringLiteral("错误：消息过长，最多 150,000 个字符（未发送）")))
        << chat.output.toStdString();
    chat.process.write("短一点\n");
    EXPECT_TRUE(pumpUntil([] { return serverReceived("短一点"); }, std::chrono::milliseconds(kPatience)));
    // Checked after the later short line has arrived, so an overlong line that had been sent ahead
    // of it would have had time to show up.
    EXPECT_FALSE(serverReceived(tooLong));
    ASSERT_TRUE(chat.interrupt());
    EXPECT_EQ(chat.process.exitCode(), 0);
}

TEST_F(CliChatTest, PlaceholderChatSettingsAreRefused) {
    ScopedEnvironment placeholder;
    // Takes away the profile that SetUp named, so the CLI has to run on the settings it finds
    // without it.
    placeholder.unset("SOLVANE_SETTINGS");
    const ToolResult refused = runTool(QStringLiteral(SOLVANE_CLI_BINARY),
                                       {QStringLiteral("chat"), QStringLiteral("--guest")}, {}, kPatience);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("Chat 配置缺失"), std::string::npos) << refused.err;
}

} // namespace
