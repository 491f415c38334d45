// The support chat page's state against the devstack's chat server over real HTTPS and wss: the kit's events
// and what each does to the page, loading, sending, the menu, leaving, and the clear-and-retry path.
#include "chat_page_fixture.h"

#include "channel/secure_proxy.h"
#include "client_context.h"
#include "devstack/service_client.h"
#include "infra/instance_registry.h"
#include "infra/log.h"
#include "infra/secure_store.h"
#include "notice_log.h"
#include "pages/custom_chat_page_state.h"
#include "services/app_services.h"
#include "services/clipboard.h"
#include "services/dialog_service.h"
#include "services/link_opener.h"
#include "services/navigator.h"
#include "services/notifier.h"
#include "support/pump.h"

#include <algorithm>

#include <QUuid>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace solvane;
using namespace solvane::app;
using nlohmann::json;
using solvane::test::pumpUntil;

namespace {

class ChatPageTest : public test::ChatDevstackTest {
protected:
    void SetUp() override {
        context = std::make_unique<ClientContext>(ClientContext::Options{
            Settings::fromFile(devstack_->profilePath()), folder.filePath(QStringLiteral("prefs.ini")),
            std::make_shared<MemorySecureStore>()});
        // A POST to /faults without parameters removes the faults set earlier, so a test that
        // stopped half way cannot make the next one fail.
        console_->console("POST", "/faults");
    }
    void TearDown() override {
        // The page goes first because it was built on the context and on this fixture's services,
        // and it may still have requests under way. The faults are cleared after that, and the
        // context goes once nothing uses it.
        page.reset();
        console_->console("POST", "/faults");
        context.reset();
        // The registry is global to the process, so what one test registered would otherwise be
        // found by the next, which has another folder and context.
        InstanceRegistry::global().clear();
    }

    QString databasePath() const { return folder.filePath(QStringLiteral("chat.sqlite")); }
    static QString baseUrl() { return QString::fromStdString(console_->baseUrl()); }
    static QString inbox() { return QString::fromStdString(console_->inboxToken()); }

    CustomChatPageState* open(const QString& identifier, QString path = {}) {
        CustomChatPageState::Options options;
        options.databasePath = path.isEmpty() ? databasePath() : path;
        options.retryDelay = std::chrono::milliseconds(300);
        page = std::make_unique<CustomChatPageState>(
            *context, services(), baseUrl(), inbox(),
            SupportChatEntry::buildUser(identifier, identifier, identifier), QStringLiteral("在线客服"),
            options);
        return page.get();
    }
    bool connected() {
        return pumpUntil([this] { return page->isConnected() && page->hasClient(); });
    }
    // The server's conversation of this user (after the page has connected).
    static long long conversationId(const QString& identifier) {
        return console_->conversationOf(identifier.toStdString())["id"].get<long long>();
    }
    static void agentSays(long long conversation, const std::string& content) {
        ASSERT_EQ(console_
                      ->console("POST", "/conversations/" + std::to_string(conversation) + "/messages",
                                json{{"content", content}})
                      .status,
                  200);
    }
    bool noticeSeen(const QString& text) {
        return pumpUntil([&] {
            for (const auto& n : notices.all())
                if (n.text == text)
                    return n.color == Notifier::failure();
            return false;
        });
    }
    AppServices services() { return {navigator, notifier, dialogs, links, clipboard}; }

    QTemporaryDir folder;
    std::unique_ptr<ClientContext> context;
    Navigator navigator;
    Notifier notifier;
    test::NoticeLog notices{notifier};
    DialogService dialogs;
    LinkOpener links{LinkOpener::Mode::Capture};
    Clipboard clipboard;
    // Collects lines over the whole test, including those of a page that was closed and opened
    // again. Where an earlier page may have logged the same line, compare counts instead of
    // looking for the text.
    LogCapture logs;
    std::unique_ptr<CustomChatPageState> page;
};

// The rows the chat view shows, merged by id: nothing shown is dropped or doubled, and the newest stays
// first.
TEST(ChatMessageRows, MergeKeepsEveryRowOnceInTimeOrder) {
    // Makes a row whose text equals its id and whose time is given in seconds, stored as
    // milliseconds: second 20 becomes 20000. The author stays empty, since the list orders by time
    // and id alone here.
    const auto row = [](const char* id, qint64 second, std::optional<ChatMessageStatus> status = {}) {
        return ChatViewMessage{QString::fromLatin1(id), {},     second * 1000,
                               QString::fromLatin1(id), status, {}};
    };
    // Joins the ids in display order, newest first, so one string comparison checks order, loss
    // and doubling together.
    const auto ids = [](const ChatMessageList& list) {
        QStringList out;
        for (const auto& m : list.messages())
            out << m.id;
        return out.join(QLatin1Char(' '));
    };
    struct Case {
        const char* what;
        std::vector<ChatViewMessage> shown, incoming;
        QString expected;
    };
    // Time decides first, and within one second the higher id comes on top. Rows 5 and 4 at second
    // 20 therefore get 3 and 2 of the same second below them. The row "mine" stands for one sent
    // here that has no server number yet: at an equal time the incoming 7 goes above it.
    const std::vector<Case> cases{
        {"into nothing, sorted", {}, {row("1", 10), row("3", 30), row("2", 20)}, QStringLiteral("3 2 1")},
        {"newer page on top",
         {row("2", 20), row("1", 10)},
         {row("3", 30), row("4", 40)},
         QStringLiteral("4 3 2 1")},
        {"older page below",
         {row("4", 40), row("3", 30)},
         {row("1", 10), row("2", 20)},
         QStringLiteral("4 3 2 1")},
        {"in between", {row("4", 40), row("1", 10)}, {row("3", 30), row("2", 20)}, QStringLiteral("4 3 2 1")},
        {"known ids once",
         {row("2", 20), row("1", 10)},
         {row("2", 20), row("1", 10), row("1", 10)},
         QStringLiteral("2 1")},
        {"same second counts as newer", {row("mine", 20)}, {row("7", 20)}, QStringLiteral("7 mine")},
        {"within a second by id", {}, {row("1", 10), row("3", 10), row("2", 10)}, QStringLiteral("3 2 1")},
        {"older page of the same second below",
         {row("5", 20), row("4", 20)},
         {row("2", 20), row("3", 20)},
         QStringLiteral("5 4 3 2")},
    };
    for (const auto& c : cases) {
        // Both halves go through merge, so the rows already shown are placed by the same rules. In
        // the cases with nothing shown, the first call also proves that merging an empty page is
        // harmless.
        ChatMessageList list;
        list.merge(c.shown);
        list.merge(c.incoming);
        EXPECT_EQ(ids(list), c.expected) << c.what;
    }

    // A known id takes the new content and keeps the sending state it had on this page.
    ChatMessageList list;
    list.merge({row("5", 50, ChatMessageStatus::Delivered)});
    // The new version carries no status, just like a message read from the server. Taking the
    // whole row over would wipe Delivered, so merge has to replace the content and leave the
    // status alone.
    ChatViewMessage edited = row("5", 50);
    edited.text = QStringLiteral("edited");
    list.merge({edited});
    EXPECT_EQ(list.messages().front().text, QStringLiteral("edited"));
    EXPECT_EQ(list.messages().front().status, ChatMessageStatus::Delivered);
    // A live message is the newest row even when its whole-second time is older than the last one shown.
    list.putNewest(row("6", 49));
    EXPECT_EQ(ids(list), QStringLiteral("6 5"));
    // The same live message may be reported twice; the second time it must find its row by id, so
    // the list stays at two rows, 6 and 5.
    list.putNewest(row("6", 49));
    EXPECT_EQ(list.count(), 2);
}

TEST(ChatPageUsers, TheUserIsBuiltFromTheRecord) {
    struct Case {
        std::optional<QString> identifier, name;
        ChatViewUser expected;
    };
    // The name is cut at its first run of spaces: "Ann  Lee Smith" gives "Ann" and "Lee Smith"
    // with no leading blank. A single word leaves the last name as an empty string, while a
    // missing name leaves both parts unset. Without an identifier the user's id falls back to
    // "user".
    const std::vector<Case> cases{
        {QStringLiteral("u@x.test"),
         QStringLiteral("Ann  Lee Smith"),
         {QStringLiteral("u@x.test"), QStringLiteral("Ann"), QStringLiteral("Lee Smith"), std::nullopt}},
        {QStringLiteral("solo"),
         QStringLiteral("Solo"),
         {QStringLiteral("solo"), QStringLiteral("Solo"), QString(), std::nullopt}},
        {std::nullopt, std::nullopt, {QStringLiteral("user"), std::nullopt, std::nullopt, std::nullopt}},
    };
    ClientContext context({Settings::defaults(), {}, std::make_shared<MemorySecureStore>()});
    Navigator navigator;
    Notifier notifier;
    DialogService dialogs;
    LinkOpener links{LinkOpener::Mode::Capture};
    Clipboard clipboard;
    QTemporaryDir folder;
    for (const auto& c : cases) {
        CustomChatPageState::Options options;
        options.databasePath = folder.filePath(QStringLiteral("chat.sqlite"));
        // Nothing listens at that loopback port; only the users matter here.
        CustomChatPageState state(context, {navigator, notifier, dialogs, links, clipboard},
                                  QStringLiteral("https://127.0.0.1:9"), QStringLiteral("inbox"),
                                  SupportChatEntry::buildUser(std::nullopt, c.identifier, c.name),
                                  QStringLiteral("在线客服"), options);
        EXPECT_EQ(state.user(), c.expected) << c.identifier.value_or(QStringLiteral("-")).toStdString();
        EXPECT_EQ(state.agent(), (ChatViewUser{QStringLiteral("agent"), QStringLiteral("Support"),
                                               QStringLiteral("Agent"), std::nullopt}));
        // No events are pumped between construction and this check, so the failing connection
        // attempt cannot have changed the first status yet.
        EXPECT_EQ(state.connectionStatus(), QStringLiteral("Connecting..."));
        state.dispose();
    }
}

// Conversion needs the page only for its user and agent, so the test does not wait for a
// connection.
TEST_F(ChatPageTest, ConvertsServerMessages) {
    open(QStringLiteral("convert@solvane.test"));
    struct Case {
        json createdAt;
        int type;
        json content;
        json attachments;
        std::optional<qint64> ms; // none: "now"
        bool agent;
        QString text;
        std::optional<QString> attachment;
    };
    // Numbers are whole seconds, so 1765795200 becomes 1765795200000 ms, while an ISO string keeps
    // its fraction and ends in 123. An unreadable or missing time falls back to the current one.
    // Only type 1 belongs to the agent; 0 and 2 go to the user. Missing content becomes empty
    // text, HTML stays as written, and an attachment without a file_type is called "file".
    const std::vector<Case> cases{
        {1765795200, 1, "hi", nullptr, 1765795200000LL, true, QStringLiteral("hi"), std::nullopt},
        {"2025-12-15T10:40:00.123Z", 0, "me", nullptr, 1765795200123LL, false, QStringLiteral("me"),
         std::nullopt},
        {"not a time", 1, nullptr, json::array({{{"file_type", "image"}}}), std::nullopt, true, QString(),
         QStringLiteral("image")},
        {nullptr, 2, "x", json::array({json::object()}), std::nullopt, false, QStringLiteral("x"),
         QStringLiteral("file")},
        {1765795200, 1, "<b>bold</b>", json::array(), 1765795200000LL, true, QStringLiteral("<b>bold</b>"),
         std::nullopt},
    };
    for (const auto& c : cases) {
        json wire{{"id", 42}, {"message_type", c.type}, {"created_at", c.createdAt}, {"content", c.content}};
        // The key is left out altogether when the case has null, so both a message without
        // attachments and one with an empty list are covered; neither may produce an attachment
        // type.
        if (!c.attachments.is_null())
            wire["attachments"] = c.attachments;
        // The fallback time is read inside the conversion and cannot be known exactly, so the
        // clock is taken beforehand as its lower bound.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const ChatViewMessage m = page->convertChatwootMessageToType(chat::ChatwootMessage::fromJson(wire));
        SCOPED_TRACE(wire.dump());
        EXPECT_EQ(m.id, QStringLiteral("42"));
        if (c.ms)
            EXPECT_EQ(m.createdMs, *c.ms);
        else
            EXPECT_GE(m.createdMs, before);
        EXPECT_EQ(m.author.id, c.agent ? QStringLiteral("agent") : QStringLiteral("convert@solvane.test"));
        EXPECT_EQ(m.text, c.text);
        // Server messages carry no sending state. ChatMessageList::merge relies on this to tell an
        // update of the content from a change of status.
        EXPECT_EQ(m.status, std::nullopt);
        EXPECT_EQ(m.attachmentType, c.attachment);
    }
}

// Follows one connection from its first status to an error event. Each server action is awaited
// through its effect on the page and its log line before the next one starts, so no event can be
// credited to the wrong action.
TEST_F(ChatPageTest, EveryKitEventHasItsEffect) {
    const QString me = QStringLiteral("events@solvane.test");
    open(me);
    EXPECT_EQ(page->connectionStatus(), QStringLiteral("Connecting..."));
    ASSERT_TRUE(connected());
    EXPECT_EQ(page->connectionStatus(), QStringLiteral("Connected"));
    EXPECT_TRUE(logs.contains(QStringLiteral("[Chatwoot] 🎉 Welcome! Connection established.")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[Chatwoot] ✅ Subscription confirmed. Loading messages...")));
    // The welcome pushes the attributes onto the contact.
    ASSERT_TRUE(
        pumpUntil([&] { return logs.contains(QStringLiteral("PATCH success! Attributes updated.")); }));
    EXPECT_TRUE(pumpUntil([&] { return logs.contains(QStringLiteral("🌐 Loaded 0 messages from server.")); }));

    const long long conversation = conversationId(me);
    const std::string base = "/conversations/" + std::to_string(conversation);
    struct Step {
        std::string path;
        std::function<bool()> effect;
        QString line;
    };
    // The order matters: each "off" step follows its "on" step, so its effect is a real change and
    // does not hold before the event arrives.
    const std::vector<Step> steps{
        {base + "/typing?on=1", [&] { return page->isAgentTyping(); },
         QStringLiteral("⌨️ Agent started typing...")},
        {base + "/typing?on=0", [&] { return !page->isAgentTyping(); },
         QStringLiteral("⌨️ Agent stopped typing.")},
        {"/presence?status=online", [&] { return page->isAgentOnline(); },
         QStringLiteral("🟢 Agent is online.")},
        {"/presence?status=offline", [&] { return !page->isAgentOnline(); },
         QStringLiteral("🔴 Agent is offline.")},
    };
    for (const auto& step : steps) {
        ASSERT_EQ(console_->console("POST", step.path).status, 200) << step.path;
        EXPECT_TRUE(pumpUntil([&] { return step.effect() && logs.contains(step.line); })) << step.path;
    }

    agentSays(conversation, "你好 <a href=\"https://x.test\">link</a>");
    ASSERT_TRUE(pumpUntil([&] { return page->messages()->count() == 1; }));
    const ChatViewMessage& received = page->messages()->messages().front();
    EXPECT_EQ(received.author, page->agent());
    EXPECT_EQ(received.text, QStringLiteral("你好 <a href=\"https://x.test\">link</a>"));
    // The logged length is QString::size(), which counts UTF-16 units: this text has 36, with one
    // for each of the two Chinese characters, although it takes 40 bytes in UTF-8. The time is
    // left out of the comparison because the server chooses it.
    EXPECT_TRUE(logs.contains(QStringLiteral("📩 Received message: id=%1 from=agent length=%2 time=")
                                  .arg(received.id)
                                  .arg(received.text.size())));

    // An error event: its kind in the strip, its text in a red snack bar; the strip stays green.
    ASSERT_EQ(console_->console("POST", "/faults?path=/messages&status=500&times=1").status, 200);
    // The fault applies to one request on /messages, and this explicit load uses it up, so later
    // requests are answered normally.
    page->loadMessages();
    ASSERT_TRUE(noticeSeen(QStringLiteral(
        "Error: ChatwootClientException(type: GET_MESSAGES_FAILED, cause: 500 Internal Server Error)")));
    EXPECT_EQ(page->connectionStatus(), QStringLiteral("Error: GET_MESSAGES_FAILED"));
    // The status text and the connected flag are separate: a failed request changes the text but
    // leaves the socket, and with it the ability to send, as it was.
    EXPECT_TRUE(page->isConnected());
    EXPECT_TRUE(logs.contains(QStringLiteral("[Chatwoot] ❌ Error: type=GET_MESSAGES_FAILED cause=500")));
}

// Follows one message from refusal to delivery. handleSendPressed returns true only when the page
// took the text over and false when it stays with the user, so every refusal is checked together
// with its notice and an unchanged row count.
TEST_F(ChatPageTest, SendingIsRefusedBeforeConfirmationThenGoesSendingSentDelivered) {
    const QString me = QStringLiteral("sender@solvane.test");
    open(me);
    EXPECT_FALSE(page->handleSendPressed(QStringLiteral("too early")));
    ASSERT_TRUE(noticeSeen(QStringLiteral("Not connected to chat service")));
    EXPECT_EQ(page->messages()->count(), 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("[Chatwoot] ⚠️ Cannot send: not connected.")));
    ASSERT_TRUE(connected());
    ASSERT_TRUE(pumpUntil([&] { return logs.contains(QStringLiteral("🌐 Loaded")); }));

    std::vector<QString> statuses;
    // Records each status at the moment it changes. Looking only at the final state would miss a
    // step back from delivered to sent.
    QObject::connect(page->messages(), &QAbstractItemModel::dataChanged, [&](const QModelIndex& index) {
        statuses.push_back(index.data(ChatMessageList::StatusRole).toString());
    });
    // Over the server's limit: refused with a notice, nothing shown or sent.
    EXPECT_FALSE(
        page->handleSendPressed(QString(CustomChatPageState::kMaxMessageLength + 1, QLatin1Char('x'))));
    ASSERT_TRUE(noticeSeen(QStringLiteral("Message too long: at most 150,000 characters")));
    EXPECT_EQ(page->messages()->count(), 0);
    EXPECT_TRUE(page->handleSendPressed(QStringLiteral("hello https://x.test")));
    ASSERT_EQ(page->messages()->count(), 1);
    const ChatViewMessage shown = page->messages()->messages().front();
    // No events have been pumped since the send, so the row is put into the list by the call
    // itself, before the server can have answered.
    EXPECT_EQ(shown.status, ChatMessageStatus::Sending);
    EXPECT_EQ(shown.author, page->user());
    EXPECT_EQ(QUuid::fromString(shown.id).version(), QUuid::Random);
    // Thirty-six characters is the form without braces; QUuid::fromString would also accept the
    // 38-character form with them, so the version check alone would not notice.
    EXPECT_EQ(shown.id.size(), 36);

    // Waits for both signs, because the event and the answer to the request may come in either
    // order. If delivery comes first, the later answer must not set the row back to sent. The log
    // is searched with the copy in "shown", since the row itself changes its id on the way.
    ASSERT_TRUE(pumpUntil([&] {
        return page->messages()->messages().front().status == ChatMessageStatus::Delivered &&
               logs.contains(QStringLiteral("Message sent: echoId=") + shown.id);
    }));
    // "sent" and "delivered" come on different connections; the status never goes back.
    EXPECT_TRUE(statuses == std::vector<QString>({QStringLiteral("sent"), QStringLiteral("delivered")}) ||
                statuses == std::vector<QString>({QStringLiteral("delivered")}))
        << statuses.size();
    const json onServer = console_->conversationOf(me.toStdString());
    EXPECT_EQ(onServer["messages"].back()["content"], "hello https://x.test");
    // The row now goes by the server's id, so the server's pages find it.
    EXPECT_EQ(page->messages()->messages().front().id,
              QString::number(onServer["messages"].back()["id"].get<long long>()));
    EXPECT_EQ(page->messages()->count(), 1);

    // Events whose echo id matches nothing shown change nothing: a message sent by another device of the
    // contact, and the calls themselves.
    const auto before = page->messages()->messages();
    // The source id names the contact in the public API path, so the next request posts as this
    // same contact but with an echo id that this page did not create.
    const std::string source = onServer["contact"]["source_id"].get<std::string>();
    const std::string messagesPath = console_->contactsPath() + "/" + source + "/conversations/" +
                                     std::to_string(onServer["id"].get<long long>()) + "/messages";
    ASSERT_EQ(
        console_->api("POST", messagesPath, json{{"content", "elsewhere"}, {"echo_id", "not-shown"}}).status,
        200);
    ASSERT_TRUE(pumpUntil([&] { return logs.contains(QStringLiteral("echoId=not-shown")); }));
    // Calls the status update directly with an unknown echo id, which must neither add a row for
    // the message passed along nor touch the one shown.
    page->updateMessageStatus(QStringLiteral("not-shown"),
                              test::storedMessage(424242, "elsewhere", 0, 1700000000),
                              ChatMessageStatus::Sent);
    EXPECT_EQ(page->messages()->messages(), before);
}

TEST_F(ChatPageTest, PersistedMessagesFirstThenTheServerPageJoinsThem) {
    const QString me = QStringLiteral("history@solvane.test");
    open(me);
    ASSERT_TRUE(connected());
    const long long conversation = conversationId(me);
    agentSays(conversation, "one");
    agentSays(conversation, "two");
    ASSERT_TRUE(pumpUntil([&] { return page->messages()->count() == 2; }));
    page->back();
    page.reset();

    // A stored message the server does not have, with an ISO time between the others.
    auto store = test::storeOf(databasePath(), *console_, me);
    // Both agent messages were stored as they arrived live, so a page opened later can start from
    // them.
    ASSERT_EQ(store.messagesDao.getMessages().size(), 2u);
    // The highest id goes with by far the oldest time, so this row must be shown last: time is
    // compared before id. It is written straight into the store, and the server does not know it.
    store.messagesDao.saveMessage(test::storedMessage(999999, "local only", 0, "2000-01-01T00:00:00Z"));

    // The stored history shows as the page opens, before the server was asked anything.
    open(me);
    const std::vector<QString> whole{QStringLiteral("two"), QStringLiteral("one"),
                                     QStringLiteral("local only")};
    // Nothing has been pumped since open(), so these rows were read from the store during
    // construction.
    EXPECT_EQ(test::textsOf(*page->messages()), whole);
    EXPECT_TRUE(
        logs.contains(QStringLiteral("[Chatwoot] 💾 Loaded 3 persisted messages from local storage.")));
    // Merging rows that are already shown must not insert any or reset the model, as the view
    // would jump. The watchers are attached after the stored rows were loaded, so only the
    // server's page can trigger them.
    bool rowsChanged = false;
    QObject::connect(page->messages(), &QAbstractItemModel::rowsInserted, [&] { rowsChanged = true; });
    QObject::connect(page->messages(), &QAbstractItemModel::modelReset, [&] { rowsChanged = true; });
    ASSERT_TRUE(connected());
    ASSERT_TRUE(pumpUntil(
        [&] { return logs.contains(QStringLiteral("[Chatwoot] 🌐 Loaded 2 messages from server.")); }));
    // The server's page joins the stored history instead of replacing it: the message it does not list stays.
    EXPECT_FALSE(rowsChanged);
    EXPECT_EQ(test::textsOf(*page->messages()), whole);

    // "Clear Chat" empties the list at once and the stored conversation; "Reconnect" disposes the client,
    // starts a new one and loads again (the kit opens a new conversation, as the stored one is gone).
    page->menuSelected(QStringLiteral("clear"));
    EXPECT_EQ(page->messages()->count(), 0);
    EXPECT_TRUE(store.messagesDao.getMessages().empty());
    EXPECT_FALSE(store.conversationDao.getConversation());
    // Earlier loads have already logged this kind of line, so the reconnect is recognised by the
    // count going up by one.
    const auto serverLoads = [&] {
        return logs.lines().filter(QStringLiteral("[Chatwoot] 🌐 Loaded ")).size();
    };
    const auto loadsBefore = serverLoads();
    page->menuSelected(QStringLiteral("reconnect"));
    // The old client is dropped within the call and the new one is made later from the event loop,
    // which is why this is checked before pumping.
    EXPECT_FALSE(page->hasClient());
    ASSERT_TRUE(pumpUntil([&] { return page->hasClient() && serverLoads() == loadsBefore + 1; }));
    EXPECT_EQ(page->messages()->count(), 0);
    agentSays(conversationId(me), "three");
    ASSERT_TRUE(pumpUntil([&] { return page->messages()->count() == 1; }));
    EXPECT_EQ(test::textsOf(*page->messages()), std::vector<QString>{QStringLiteral("three")});
}

TEST_F(ChatPageTest, ADroppedSocketShowsReconnectingThenConnectedAndTheGapsMessageOnce) {
    const QString me = QStringLiteral("dropped@solvane.test");
    open(me);
    ASSERT_TRUE(connected());
    ASSERT_TRUE(pumpUntil([&] { return logs.contains(QStringLiteral("🌐 Loaded 0 messages from server.")); }));
    // Keeps each change of the status text once, since the signal also fires for changes that
    // leave the text as it is.
    std::vector<QString> strip;
    QObject::connect(page.get(), &CustomChatPageState::changed, [&] {
        if (strip.empty() || strip.back() != page->connectionStatus())
            strip.push_back(page->connectionStatus());
    });

    // The refusal is set up before the drop. In the other order the page could reconnect at once,
    // and the agent's message would then arrive live instead of falling into a gap.
    ASSERT_EQ(console_->console("POST", "/sockets/refuse?seconds=1").status, 200);
    ASSERT_EQ(console_->console("POST", "/drop").status, 200);
    ASSERT_TRUE(pumpUntil([&] { return page->connectionStatus() == QStringLiteral("Reconnecting..."); }));
    EXPECT_FALSE(page->isConnected());
    EXPECT_FALSE(page->connectionFailed());
    // Sending waits for the connection; the text stays with the user.
    EXPECT_FALSE(page->handleSendPressed(QStringLiteral("while away")));
    // No socket is open to carry this message, so it can only reach the page by loading from the
    // server after the reconnect.
    agentSays(conversationId(me), "said during the gap");

    ASSERT_TRUE(pumpUntil([&] { return page->isConnected() && page->messages()->count() == 1; }));
    EXPECT_EQ(page->connectionStatus(), QStringLiteral("Connected"));
    EXPECT_EQ(test::textsOf(*page->messages()), std::vector<QString>{QStringLiteral("said during the gap")});
    EXPECT_EQ(strip.front(), QStringLiteral("Reconnecting..."));
    EXPECT_EQ(strip.back(), QStringLiteral("Connected"));
    EXPECT_TRUE(logs.contains(QStringLiteral("[Chatwoot] ⚠️ Chat connection lost:")));

    // Live again: the next message comes over the socket, once.
    agentSays(conversationId(me), "and after");
    ASSERT_TRUE(pumpUntil([&] { return page->messages()->count() == 2; }));
    EXPECT_EQ(test::textsOf(*page->messages()),
              (std::vector<QString>{QStringLiteral("and after"), QStringLiteral("said during the gap")}));
}

TEST_F(ChatPageTest, AFailedSendIsMarkedFailedAndItsRetryShowsOneMessage) {
    const QString me = QStringLiteral("retry@solvane.test");
    open(me);
    ASSERT_TRUE(connected());
    ASSERT_TRUE(pumpUntil([&] { return logs.contains(QStringLiteral("🌐 Loaded 0 messages from server.")); }));
    // Set only after the first load has finished: that load also uses /messages and would use up
    // the single failure meant for the send.
    ASSERT_EQ(console_->console("POST", "/faults?path=/messages&status=500&times=1").status, 200);
    ASSERT_TRUE(page->handleSendPressed(QStringLiteral("once only")));
    // The row keeps this echo id while no server id is known, and retrySend finds it by that id
    // after the failure.
    const QString echoId = page->messages()->messages().front().id;
    ASSERT_TRUE(
        pumpUntil([&] { return page->messages()->messages().front().status == ChatMessageStatus::Failed; }));
    EXPECT_FALSE(page->retrySend(QStringLiteral("no such message")));
    // The connection itself is fine: the strip says so.
    EXPECT_EQ(page->connectionStatus(), QStringLiteral("Connected"));

    ASSERT_TRUE(page->retrySend(echoId));
    EXPECT_EQ(page->messages()->messages().front().status, ChatMessageStatus::Sending);
    EXPECT_FALSE(page->retrySend(echoId)) << "only a failed message is sent again";
    ASSERT_TRUE(pumpUntil(
        [&] { return page->messages()->messages().front().status == ChatMessageStatus::Delivered; }));
    EXPECT_EQ(test::textsOf(*page->messages()), std::vector<QString>{QStringLiteral("once only")});
    const json onServer = console_->conversationOf(me.toStdString());
    // One message on the server shows that the failed attempt left nothing behind and that the
    // retry did not post twice.
    ASSERT_EQ(onServer["messages"].size(), 1u);
    EXPECT_EQ(onServer["messages"].front()["content"], "once only");
}

// Storing and showing are separate steps: a reply that cannot be written is reported but still
// appears, and the connection goes on.
TEST_F(ChatPageTest, ALockedStoreWhileTheAgentWritesIsAMessageAndTheReplyStillShows) {
    const QString me = QStringLiteral("locked@solvane.test");
    open(me);
    ASSERT_TRUE(connected());
    ASSERT_TRUE(pumpUntil([&] { return logs.contains(QStringLiteral("🌐 Loaded 0 messages from server.")); }));

    // Another program holds the store's write lock for longer than the store waits (5 s).
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(databasePath().toUtf8().constData(), &other), SQLITE_OK);
    // EXCLUSIVE takes the lock right away; a plain BEGIN would wait for the first statement and
    // leave the store writable. The agent's message below goes through the server, so this lock
    // does not hold it up.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    agentSays(conversationId(me), "while locked");
    // The notice comes only after the store's own wait has run out, so the limit in pumpUntil has
    // to be longer than those five seconds.
    ASSERT_TRUE(noticeSeen(QStringLiteral(
        "Error: ChatwootClientException(type: STORAGE_FAILED, cause: sqlite: database is locked)")));
    EXPECT_TRUE(logs.contains(QStringLiteral("the chat store failed while storing message")));
    EXPECT_EQ(test::textsOf(*page->messages()), std::vector<QString>{QStringLiteral("while locked")});
    EXPECT_EQ(page->connectionStatus(), QStringLiteral("Connected"));
    // Clearing cannot run either: it says so and keeps what is shown.
    page->menuSelected(QStringLiteral("clear"));
    ASSERT_TRUE(noticeSeen(QStringLiteral("Failed to clear the chat: sqlite: database is locked")));
    EXPECT_EQ(page->messages()->count(), 1);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // Once the lock is gone the next message is stored again.
    agentSays(conversationId(me), "after the lock");
    ASSERT_TRUE(pumpUntil([&] { return page->messages()->count() == 2; }));
    auto store = test::storeOf(databasePath(), *console_, me);
    // The page shows two messages and the store holds one: the message that met the lock is not
    // written later on, only the one that came after it.
    ASSERT_TRUE(pumpUntil([&] { return store.messagesDao.getMessages().size() == 1u; }));
    EXPECT_EQ(store.messagesDao.getMessages().front().content, QStringLiteral("after the lock"));
}

TEST_F(ChatPageTest, ASocketThatNeverOpensEndsInAnErrorWithReconnect) {
    ASSERT_EQ(console_->console("POST", "/sockets/refuse?seconds=60").status, 200);
    open(QStringLiteral("refused@solvane.test"));
    // A first connection that never opens ends in this final state, unlike the drop of a working
    // socket, which shows "Reconnecting..." and leaves connectionFailed() false.
    ASSERT_TRUE(pumpUntil([&] { return page->connectionFailed(); }));
    EXPECT_EQ(page->connectionStatus(), QStringLiteral("Failed to connect"));
    EXPECT_FALSE(page->isConnected());
    EXPECT_TRUE(logs.contains(QStringLiteral("[Chatwoot] ⚠️ Chat connection failed:")));

    // Zero seconds lifts the refusal, so the reconnect chosen from the menu can succeed without
    // waiting out the minute.
    ASSERT_EQ(console_->console("POST", "/sockets/refuse?seconds=0").status, 200);
    page->menuSelected(QStringLiteral("reconnect"));
    EXPECT_FALSE(page->connectionFailed());
    EXPECT_EQ(page->connectionStatus(), QStringLiteral("Connecting..."));
    ASSERT_TRUE(connected());
    EXPECT_EQ(page->connectionStatus(), QStringLiteral("Connected"));
}

// Pages older rows in as the user scrolls up, until the history is complete; false when a page never came.
bool loadWholeHistory(CustomChatPageState& page) {
    // The limit keeps a history that never reports its end from looping forever. The largest use
    // has 10000 rows in pages of 50, about 200 pages, so it stays far below 1000.
    for (int pages = 0; pages < 1000 && !page.historyComplete(); ++pages) {
        page.loadOlderMessages();
        // Pages are fetched one at a time: the next request is made only when the page no longer
        // reports one under way.
        if (!pumpUntil([&] { return !page.loadingOlder(); }))
            return false;
    }
    return page.historyComplete();
}

// A long stored history opens with its newest page; the server's latest page does not shrink it, and
// scrolling up brings the older pages from the store, then asks the server, which has none.
TEST_F(ChatPageTest, ALongStoredHistoryOpensWithItsNewestPageAndLoadsTheRestFromTheStore) {
    const QString me = QStringLiteral("bulk@solvane.test");
    auto store = test::storeOf(databasePath(), *console_, me);
    std::vector<chat::ChatwootMessage> stored;
    // Row i has id i + 1, text "m" followed by i, and a time one second after the row before it,
    // so m9999 is the newest with id 10000. Types alternate between the user (0) and the agent
    // (1).
    for (int i = 0; i < 10000; ++i)
        stored.push_back(test::storedMessage(i + 1, "m" + std::to_string(i), i % 2, 1700000000 + i));
    store.messagesDao.saveAllMessages(stored);
    open(me);
    const std::vector<QString> firstShown = test::textsOf(*page->messages());
    // The first page holds 50 rows, m9999 down to m9950, read from the store before any event is
    // pumped.
    ASSERT_EQ(firstShown.size(), size_t(CustomChatPageState::kHistoryPageSize));
    EXPECT_EQ(firstShown.front(), QStringLiteral("m9999"));
    EXPECT_EQ(firstShown.back(), QStringLiteral("m9950"));
    ASSERT_TRUE(connected());
    ASSERT_TRUE(pumpUntil([&] { return logs.contains(QStringLiteral("🌐 Loaded 0 messages from server.")); }));
    EXPECT_EQ(test::textsOf(*page->messages()), firstShown);

    ASSERT_TRUE(loadWholeHistory(*page));
    const std::vector<QString> all = test::textsOf(*page->messages());
    ASSERT_EQ(all.size(), 10000u);
    // The newest comes first, so row 0 is m9999 and row 9999 is m0. A lost, doubled or misplaced
    // row at any page border shows up at its own index.
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], QStringLiteral("m%1").arg(9999 - i)) << "row " << i;
    // The server was asked once, when the store had nothing older.
    EXPECT_EQ(logs.lines().filter(QStringLiteral("older messages from server")),
              QStringList{QStringLiteral("[Chatwoot] 🌐 Loaded 0 older messages from server.")});
}

// A history this computer never stored comes from the server page by page, oldest last, and is kept.
TEST_F(ChatPageTest, OlderPagesComeFromTheServerUntilItHasNone) {
    const QString me = QStringLiteral("pages@solvane.test");
    open(me);
    ASSERT_TRUE(connected());
    const long long conversation = conversationId(me);
    page.reset();
    // The page is closed while these are said, so none of them arrives live and is stored.
    for (int i = 0; i < 65; ++i)
        agentSays(conversation, "a" + std::to_string(i));
    // With an empty store there is nothing to join up with, so the page stops after the server's
    // latest page and leaves older ones to scrolling.
    test::storeOf(databasePath(), *console_, me).messagesDao.clear();

    open(me);
    ASSERT_TRUE(connected());
    // The server's latest page holds 20 messages, a44 to a... up to a64 being the newest, and the
    // other 45 have to come through loadOlderMessages.
    ASSERT_TRUE(pumpUntil([&] { return page->messages()->count() == 20; }));
    ASSERT_TRUE(loadWholeHistory(*page));
    const std::vector<QString> all = test::textsOf(*page->messages());
    ASSERT_EQ(all.size(), 65u);
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i], QStringLiteral("a%1").arg(64 - i)) << "row " << i;
    EXPECT_EQ(test::storeOf(databasePath(), *console_, me).messagesDao.getMessages().size(), 65u);
}

// What the agent said while the chat was closed reaches the history whole, even beyond the server's latest
// page, so no message hides between the stored history and that page.
TEST_F(ChatPageTest, EverythingSaidWhileTheChatWasClosedIsShownAfterTheStoredHistory) {
    const QString me = QStringLiteral("away@solvane.test");
    open(me);
    ASSERT_TRUE(connected());
    const long long conversation = conversationId(me);
    agentSays(conversation, "before");
    ASSERT_TRUE(pumpUntil([&] { return page->messages()->count() == 1; }));
    page.reset();
    // With 45 messages the gap is wider than the server's latest page of 20, so showing that page
    // alone would leave 25 of them missing above "before".
    for (int i = 0; i < 45; ++i)
        agentSays(conversation, "away" + std::to_string(i));

    open(me);
    ASSERT_TRUE(connected());
    // Nothing asks for older pages here: the page itself has to go on loading until it meets the
    // stored message, giving 45 + 1 rows.
    ASSERT_TRUE(pumpUntil([&] { return page->messages()->count() == 46; }));
    const std::vector<QString> all = test::textsOf(*page->messages());
    for (size_t i = 0; i < 45; ++i)
        EXPECT_EQ(all[i], QStringLiteral("away%1").arg(44 - i)) << "row " << i;
    EXPECT_EQ(all.back(), QStringLiteral("before"));
    EXPECT_EQ(test::storeOf(databasePath(), *console_, me).messagesDao.getMessages().size(), 46u);
}

// A chat server that cannot be reached or fails says nothing of the stored conversation: the page retries,
// further apart each time, and once the server answers again it goes on with the same conversation and every
// stored message.
TEST_F(ChatPageTest, AnUnreachableServerKeepsTheStoredConversationAndIsRetriedUntilItAnswers) {
    const QString me = QStringLiteral("retry@solvane.test");
    open(me);
    ASSERT_TRUE(connected());
    const long long conversation = conversationId(me);
    page.reset();
    auto store = test::storeOf(databasePath(), *console_, me);
    store.messagesDao.saveMessage(test::storedMessage(7, "cached", 0, 1700000000));
    // Remembered so that the conversation stored after the failures can be compared with the one
    // from before them.
    const auto stored = store.conversationDao.getConversation();
    ASSERT_TRUE(stored.has_value());

    // Without "times" the fault lasts until it is cleared, so every retry in between fails as
    // well.
    ASSERT_EQ(console_->console("POST", "/faults?path=/contacts&status=503").status, 200);
    open(me);
    ASSERT_TRUE(pumpUntil([&] { return page->connectionStatus() == QStringLiteral("Reconnecting..."); }));
    // count() compares whole lines. Two of them show that the page keeps trying after a retry that
    // failed too.
    ASSERT_TRUE(pumpUntil(
        [&] { return logs.lines().count(QStringLiteral("[Chatwoot] 🔄 Retrying connection...")) >= 2; }));
    EXPECT_TRUE(logs.contains(QStringLiteral("[Chatwoot] Exception cause: 503 Service Unavailable")));
    // This is part of the line logged when a conversation is given up; a 503 must not lead there,
    // because it does not say that the contact is gone.
    EXPECT_FALSE(logs.contains(QStringLiteral("starting a new one")));
    EXPECT_EQ(store.messagesDao.getMessages().size(), 1u);
    EXPECT_EQ(store.conversationDao.getConversation()->id, stored->id);
    EXPECT_FALSE(page->isConnected());
    // What was said before stays readable while the server cannot be reached.
    EXPECT_EQ(test::textsOf(*page->messages()), std::vector<QString>{QStringLiteral("cached")});

    ASSERT_EQ(console_->console("POST", "/faults").status, 200);
    ASSERT_TRUE(connected());
    EXPECT_EQ(page->connectionStatus(), QStringLiteral("Connected"));
    EXPECT_EQ(conversationId(me), conversation);
    EXPECT_EQ(store.conversationDao.getConversation()->id, stored->id);
}

// Only the server saying the stored contact is gone starts a new conversation; the messages stored stay.
TEST_F(ChatPageTest, AContactTheServerNoLongerKnowsStartsANewConversationAndKeepsTheMessages) {
    const QString me = QStringLiteral("gone@solvane.test");
    auto store = test::storeOf(databasePath(), *console_, me);
    store.messagesDao.saveMessage(test::storedMessage(7, "cached", 0, 1700000000));
    // The 404 answers end after three requests, so the page can recover by itself and connected()
    // succeeds without the fault being cleared.
    ASSERT_EQ(console_->console("POST", "/faults?path=/conversations&status=404&times=3").status, 200);
    open(me);
    ASSERT_TRUE(connected());
    EXPECT_TRUE(logs.contains(QStringLiteral("[Chatwoot] Exception cause: 404 Not Found")));
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "[Chatwoot] 🔄 The stored conversation is gone: starting a new one, keeping the messages...")));
    EXPECT_EQ(store.messagesDao.getMessages().size(), 1u);
    EXPECT_FALSE(console_->conversationOf(me.toStdString()).is_null());
}

TEST_F(ChatPageTest, AfterLeavingAPendingRetryDoesNotRunAndLateEventsChangeNothing) {
    ASSERT_EQ(console_->console("POST", "/faults?path=/contacts&status=503").status, 200);
    open(QStringLiteral("leaver@solvane.test"));
    ASSERT_TRUE(pumpUntil([&] { return page->connectionStatus() == QStringLiteral("Reconnecting..."); }));
    page->back();
    EXPECT_TRUE(page->isDisposed());
    QTest::qWait(150); // an attempt already on its way has landed
    // Counts the requests the server really received, so an attempt that was made but not logged
    // would be noticed too.
    const int attempts = console_->receivedCount("/contacts", "POST");
    const int retries = int(logs.lines().count(QStringLiteral("[Chatwoot] 🔄 Retrying connection...")));
    // Longer than the 300 ms retry delay set in open(), so a retry that was still scheduled would
    // run within this time and raise both counts.
    QTest::qWait(1000);
    EXPECT_EQ(console_->receivedCount("/contacts", "POST"), attempts);
    EXPECT_EQ(logs.lines().count(QStringLiteral("[Chatwoot] 🔄 Retrying connection...")), retries);
    EXPECT_EQ(page->connectionStatus(), QStringLiteral("Reconnecting..."));
    page.reset();

    // A connected page that was left: the agent's messages, typing and presence reach it no more.
    ASSERT_EQ(console_->console("POST", "/faults").status, 200);
    const QString me = QStringLiteral("late@solvane.test");
    open(me);
    ASSERT_TRUE(connected());
    ASSERT_TRUE(pumpUntil([&] { return logs.contains(QStringLiteral("🌐 Loaded")); }));
    // The page is left but not destroyed, so there is still an object that late events could
    // change.
    page->back();
    const long long conversation = conversationId(me);
    ASSERT_EQ(
        console_->console("POST", "/conversations/" + std::to_string(conversation) + "/typing?on=1").status,
        200);
    ASSERT_EQ(console_->console("POST", "/presence?status=online").status, 200);
    agentSays(conversation, "too late");
    // There is no event to wait for when nothing should happen, so a fixed time gives the three
    // server actions a chance to arrive.
    QTest::qWait(500);
    EXPECT_EQ(page->messages()->count(), 0);
    EXPECT_FALSE(page->isAgentTyping());
    EXPECT_FALSE(page->isAgentOnline());
    page->handleSendPressed(QStringLiteral("after leaving"));
    // Actions on a page that was left must do nothing either: reconnecting here would start a
    // client for a chat nobody sees.
    page->menuSelected(QStringLiteral("reconnect"));
    EXPECT_EQ(page->messages()->count(), 0);
    EXPECT_FALSE(page->hasClient());
}

TEST_F(ChatPageTest, AnUnopenableStoreFailsToConnect) {
    // The kit's database under a regular file cannot be opened.
    QFile blocker(folder.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    open(QStringLiteral("nostore@solvane.test"), folder.filePath(QStringLiteral("blocker/chat.sqlite")));
    ASSERT_TRUE(pumpUntil([&] { return page->connectionStatus() == QStringLiteral("Failed to connect"); }));
    EXPECT_TRUE(pumpUntil([&] {
        for (const auto& n : notices.all())
            if (n.text.startsWith(QStringLiteral("Failed to initialize chat: ")) &&
                n.color == Notifier::failure())
                return true;
        return false;
    }));
    EXPECT_TRUE(logs.contains(QStringLiteral("[Chatwoot] ❌ Unexpected error: ")));
    EXPECT_FALSE(page->hasClient());
}

// The log of a whole chat (start, the agent's message, a send, a reconnect) names ids and lengths only: no
// message text, and none of the contact's source id, its event-stream token or the inbox token.
TEST_F(ChatPageTest, TheChatsLogHoldsNoMessageTextAndNoContactOrInboxSecret) {
    const QString me = QStringLiteral("private@solvane.test");
    open(me);
    ASSERT_TRUE(connected());
    agentSays(conversationId(me), "代理的秘密回答 4711");
    ASSERT_TRUE(pumpUntil([&] { return page->messages()->count() == 1; }));
    ASSERT_TRUE(page->handleSendPressed(QStringLiteral("我的私人问题 0815")));
    // Waiting for the delivery makes sure the log already covers both directions before it is
    // read.
    ASSERT_TRUE(pumpUntil([&] { return logs.contains(QStringLiteral("📬 Message delivered: echoId=")); }));
    // A reconnect starts from the stored contact, so the lines logged on that path are searched
    // for secrets as well.
    page->menuSelected(QStringLiteral("reconnect"));
    ASSERT_TRUE(connected());

    const auto contact = test::storeOf(databasePath(), *console_, me).contactDao.getContact();
    ASSERT_TRUE(contact.has_value());
    const QString log = logs.lines().join(QLatin1Char('\n'));
    // The texts are given without their trailing digits, so a log line that holds only the
    // beginning of a message is caught too.
    for (const QString& secret : {contact->sourceId, contact->pubsubToken, inbox(),
                                  QStringLiteral("代理的秘密回答"), QStringLiteral("我的私人问题")}) {
        // QString::contains finds an empty string in any text, so a missing value would look like
        // a leak; this check tells the two apart.
        ASSERT_FALSE(secret.isEmpty());
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
    }
}

// A bind directive moves the account channel only when a live agent message carries it signed with the
// operator's key: unsigned it is shown and refused; signed it is applied once, and neither the history shown
// again on reopening nor the user's own message with the same text applies it again.
TEST_F(ChatPageTest, OnlyASignedDirectiveInALiveAgentMessageMovesTheAccountChannel) {
    const QString me = QStringLiteral("bind@solvane.test");
    test::ServiceClient service(*devstack_);
    const json pins = json::array(
        {{{"ip", "127.0.0.13"}, {"host", service.frontHost()}, {"sha", service.pinFor("127.0.0.13")}}});
    // The log spans both pages of this test, so a directive applied again after reopening would
    // raise the count to two.
    const auto appliedCount = [this] {
        return logs.lines().filter(QStringLiteral("[Chat] bind directive applied, pins=1")).size();
    };
    open(me);
    ASSERT_TRUE(connected());
    const long long conversation = conversationId(me);

    // The same pins in the same "bind:" form with base64, but without a signature, so the
    // signature is what the refusal turns on.
    const std::string unsigned_ = "bind:" + QByteArray::fromStdString(pins.dump()).toBase64().toStdString();
    agentSays(conversation, unsigned_);
    ASSERT_TRUE(pumpUntil([&] { return page->messages()->count() == 1; }));
    EXPECT_EQ(page->messages()->messages().front().text, QString::fromStdString(unsigned_));
    ASSERT_TRUE(pumpUntil(
        [&] { return logs.contains(QStringLiteral("[Chat] bind directive refused: not signed")); }));
    EXPECT_NE(context->spx().currentStickyIp(), QStringLiteral("127.0.0.13"));

    // The console signs the pins and sends them as an agent message; its answer contains the exact
    // text, which the user repeats below.
    const auto signed_ = console_->console("POST", "/conversations/" + std::to_string(conversation) + "/bind",
                                           json{{"pins", pins}});
    ASSERT_EQ(signed_.status, 200);
    ASSERT_TRUE(pumpUntil([&] { return appliedCount() == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return context->spx().currentStickyIp() == QStringLiteral("127.0.0.13"); }));

    // The user's own message with the signed text, then the page closed and opened again over the history.
    page->handleSendPressed(QString::fromStdString(signed_.body["content"].get<std::string>()));
    ASSERT_TRUE(pumpUntil([&] { return logs.contains(QStringLiteral("✅ Message sent: echoId=")); }));
    page.reset();
    open(me);
    ASSERT_TRUE(connected());
    // The three rows are the unsigned directive, the signed one and the user's own copy. All are
    // shown as ordinary messages, so the count that follows is read after the history has been
    // processed.
    ASSERT_TRUE(pumpUntil([&] { return page->messages()->count() == 3; }));
    EXPECT_EQ(appliedCount(), 1);
}

} // namespace
