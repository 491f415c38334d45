// The support chat from the command line, as a user runs it against the devstack's chat server: a guest's
// chat shows an agent reply posted through the agent console, a typed line reaches the server, Ctrl-C leaves;
// --send delivers one message and exits.
#include "devstack/chat_devstack_test.h"

#include "support/pump.h"
#include "support/temp_environment.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

using namespace solvane::test;
using nlohmann::json;

namespace {

constexpr int kPatience = 60000;

class CliChatTest : public ChatDevstackTest {
protected:
    void SetUp() override { environment.set("SOLVANE_SETTINGS", devstack_->profilePath()); }

    // The conversation of the contact whose identifier begins with `prefix`; null while there is none.
    static json conversationOf(const std::string& prefix) {
        for (const auto& c : console_->console("GET", "/conversations").body)
            if (c["contact"].value("identifier", "").rfind(prefix, 0) == 0)
                return c;
        return nullptr;
    }
    static bool serverReceived(const std::string& content) {
        for (const auto& entry : console_->console("GET", "/received").body)
            if (entry["via"] == "http" && entry["method"] == "POST" && entry["body"].is_object() &&
                entry["body"].value("content", "") == content)
                return true;
        return false;
    }

    ScopedEnvironment environment;
};

TEST_F(CliChatTest, GuestChatShowsAgentRepliesAndSendsTypedLines) {
    QProcess chat;
    chat.start(QStringLiteral(SOLVANE_CLI_BINARY), {QStringLiteral("chat"), QStringLiteral("--guest")});
    ASSERT_TRUE(chat.waitForStarted());
    QString output;
    auto sees = [&](const QString& text) {
        return pumpUntil(
                   [&] {
                       output += QString::fromUtf8(chat.readAllStandardOutput());
                       return output.contains(text) || chat.state() == QProcess::NotRunning;
                   },
                   std::chrono::milliseconds(kPatience)) &&
               output.contains(text);
    };
    ASSERT_TRUE(sees(QStringLiteral("已连接"))) << output.toStdString();
    json conversation;
    ASSERT_TRUE(pumpUntil([&] { return !(conversation = conversationOf("guest-")).is_null(); }));
    const std::string id = std::to_string(conversation["id"].get<long long>());

    // Control characters of a peer never reach the terminal.
    ASSERT_EQ(console_
                  ->console("POST", "/conversations/" + id + "/messages",
                            json{{"content", "您好，\x1b[31m请问有什么可以帮您？"}})
                  .status,
              200);
    ASSERT_TRUE(sees(QStringLiteral("客服：您好，[31m请问有什么可以帮您？"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QChar(0x1b)));

    ASSERT_EQ(console_->console("POST", "/conversations/" + id + "/typing?on=1").status, 200);
    EXPECT_TRUE(sees(QStringLiteral("客服正在输入"))) << output.toStdString();
    ASSERT_EQ(console_->console("POST", "/presence?status=online").status, 200);
    EXPECT_TRUE(sees(QStringLiteral("客服在线"))) << output.toStdString();

    chat.write("我的账号无法连接\n");
    EXPECT_TRUE(
        pumpUntil([] { return serverReceived("我的账号无法连接"); }, std::chrono::milliseconds(kPatience)));
    EXPECT_TRUE(sees(QStringLiteral("我：我的账号无法连接"))) << output.toStdString();

    ::kill(pid_t(chat.processId()), SIGINT);
    ASSERT_TRUE(chat.waitForFinished(kPatience));
    EXPECT_EQ(chat.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(chat.exitCode(), 0) << chat.readAllStandardError().toStdString();
}

TEST_F(CliChatTest, AnAgentReplyAfterADroppedSocketAppearsOnce) {
    QProcess chat;
    chat.start(QStringLiteral(SOLVANE_CLI_BINARY), {QStringLiteral("chat"), QStringLiteral("--guest")});
    ASSERT_TRUE(chat.waitForStarted());
    QString output;
    auto sees = [&](const QString& text) {
        return pumpUntil(
                   [&] {
                       output += QString::fromUtf8(chat.readAllStandardOutput());
                       return output.contains(text) || chat.state() == QProcess::NotRunning;
                   },
                   std::chrono::milliseconds(kPatience)) &&
               output.contains(text);
    };
    ASSERT_TRUE(sees(QStringLiteral("已连接"))) << output.toStdString();
    // The console lists the newest conversation first: this guest's.
    const json conversation = conversationOf("guest-");
    ASSERT_FALSE(conversation.is_null());
    const std::string id = std::to_string(conversation["id"].get<long long>());

    ASSERT_EQ(console_->console("POST", "/sockets/refuse?seconds=1").status, 200);
    ASSERT_EQ(console_->console("POST", "/drop").status, 200);
    ASSERT_EQ(
        console_->console("POST", "/conversations/" + id + "/messages", json{{"content", "断线期间的回复"}})
            .status,
        200);
    ASSERT_TRUE(sees(QStringLiteral("客服：断线期间的回复"))) << output.toStdString();
    // Once, even after the socket is back and the history was looked at again.
    console_->console("POST", "/conversations/" + id + "/messages", json{{"content", "之后"}});
    ASSERT_TRUE(sees(QStringLiteral("客服：之后"))) << output.toStdString();
    EXPECT_EQ(output.count(QStringLiteral("断线期间的回复")), 1) << output.toStdString();

    ::kill(pid_t(chat.processId()), SIGINT);
    ASSERT_TRUE(chat.waitForFinished(kPatience));
    EXPECT_EQ(chat.exitCode(), 0);
}

TEST_F(CliChatTest, SendGivesUpWithExitCodeThreeWhenTheSocketNeverOpens) {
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
    EXPECT_TRUE(serverReceived("一条消息"));
}

TEST_F(CliChatTest, ATypedLineOverTheServersLimitIsRefusedAndTheChatGoesOn) {
    QProcess chat;
    chat.start(QStringLiteral(SOLVANE_CLI_BINARY), {QStringLiteral("chat"), QStringLiteral("--guest")});
    ASSERT_TRUE(chat.waitForStarted());
    QString output;
    auto sees = [&](const QString& text) {
        return pumpUntil(
                   [&] {
                       output += QString::fromUtf8(chat.readAllStandardOutput());
                       return output.contains(text) || chat.state() == QProcess::NotRunning;
                   },
                   std::chrono::milliseconds(kPatience)) &&
               output.contains(text);
    };
    ASSERT_TRUE(sees(QStringLiteral("已连接"))) << output.toStdString();
    const std::string tooLong(150001, 'x');
    chat.write(QByteArray::fromStdString(tooLong + "\n"));
    ASSERT_TRUE(sees(QStringLiteral("错误：消息过长，最多 150,000 个字符（未发送）")))
        << output.toStdString();
    chat.write("短一点\n");
    EXPECT_TRUE(pumpUntil([] { return serverReceived("短一点"); }, std::chrono::milliseconds(kPatience)));
    EXPECT_FALSE(serverReceived(tooLong));
    ::kill(pid_t(chat.processId()), SIGINT);
    ASSERT_TRUE(chat.waitForFinished(kPatience));
    EXPECT_EQ(chat.exitCode(), 0);
}

TEST_F(CliChatTest, PlaceholderChatSettingsAreRefused) {
    ScopedEnvironment placeholder;
    placeholder.unset("SOLVANE_SETTINGS");
    const ToolResult refused = runTool(QStringLiteral(SOLVANE_CLI_BINARY),
                                       {QStringLiteral("chat"), QStringLiteral("--guest")}, {}, kPatience);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("Chat 配置缺失"), std::string::npos) << refused.err;
}

} // namespace
