// The support chat in the real window, driven as a user would against the devstack's chat server: a guest
// chat from the login page, the agent's side through the agent console, sending, history from local storage,
// the account page's chat and a long stored history. Any QML warning fails the run.
#include "chat_page_fixture.h"
#include "shown_text.h"
#include "window_fixture.h"

#include "infra/log.h"
#include "pages/custom_chat_page_state.h"

#include <QTest>

using namespace solvane;
using namespace solvane::app;
using nlohmann::json;
using solvane::test::ChatConsole;
using solvane::test::shownText;

namespace {

// Every test gets a fresh fixture object, and so its own temporary folder, while the console is
// shared by the whole suite. Server faults would therefore outlive a test, which is why they are
// reset on both sides of each one. The app is not started in SetUp: a test first prepares faults
// or stored rows where it needs them, then calls launchChat().
class ChatWindowTest : public test::WindowFixture {
protected:
    static void SetUpTestSuite() {
        // The base class has to run first, since the console is built from the devstack_ it
        // provides.
        WindowFixture::SetUpTestSuite();
        console_ = new ChatConsole(*devstack_);
    }
    static void TearDownTestSuite() {
        // Reverse order of the set-up: the console goes while the devstack it was built on still
        // exists.
        delete console_;
        WindowFixture::TearDownTestSuite();
    }
    void SetUp() override {
        WindowFixture::SetUp();
        forgetStoredLogin();
        // Posted without a query, this clears the faults that are set, so a test that ended early
        // cannot disturb the next one.
        console_->console("POST", "/faults");
    }
    void TearDown() override {
        console_->console("POST", "/faults");
        WindowFixture::TearDown();
    }

    // The same path is used by the running app and by a test that fills the store beforehand; the
    // two must agree for the seeded history to appear.
    QString databasePath() const { return folder.filePath(QStringLiteral("chat.sqlite")); }
    void launchChat() {
        launch([] { return QStringList(); },
               [this](AppRuntime::Options& o) { o.app.chat.databasePath = databasePath(); });
    }
    // Null while no chat page is open, so the pointer must be fetched again after the page has
    // been closed and reopened.
    CustomChatPageState* chat() { return runtime->app().chatPage(); }
    // Polls until icon and text both show the connected state. The items are looked up anew in
    // each round, so a strip that is not drawn yet just means another round, and false comes back
    // only after kPatience.
    bool connectedStrip() {
        return QTest::qWaitFor(
            [&] {
                QQuickItem* icon =
                    test::findShownItem(runtime->window()->contentItem(), QStringLiteral("chatStatusIcon"));
                QQuickItem* status =
                    test::findShownItem(runtime->window()->contentItem(), QStringLiteral("chatStatusText"));
                return icon && status &&
                       icon->property("name").toString() == QStringLiteral("check_circle") &&
                       status->property("text").toString() == shownText(QStringLiteral("Connected"));
            },
            kPatience);
    }
    // The message rows drawn in the list.
    std::vector<QQuickItem*> shownMessages() {
        std::vector<QQuickItem*> out;
        QQuickItem* list = item(QStringLiteral("chatMessageList"));
        // No list yet counts as no rows, which lets messageWithText() keep polling while the page
        // is still being built.
        if (!list)
            return out;
        // Descends through visible items only and stops at each message row, so nothing inside a
        // row is searched. It is a std::function because the lambda has to call itself.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* node) {
            for (QQuickItem* child : node->childItems()) {
                if (!child->isVisible())
                    continue;
                if (child->objectName() == QStringLiteral("chatMessage"))
                    out.push_back(child);
                else
                    walk(child);
            }
        };
        walk(list);
        return out;
    }
    // A mouse drag down the middle of `target` by `pixels`, as a user pulls older rows into view.
    static void dragDown(QQuickItem* target, int pixels) {
        QQuickWindow* window = target->window();
        // Mouse events take window coordinates, hence the mapping to the scene. Starting a quarter
        // of the way down leaves room below: in a list 600 high, a drag of 300 runs from 150 to
        // 450.
        const QPoint start = target->mapToScene(QPointF(target->width() / 2, target->height() / 4)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, {}, start);
        // The movement is split into ten moves 10 ms apart so that the view sees a drag and not a
        // single jump. Multiplying before dividing keeps the steps even: 300 pixels give offsets
        // of 30, 60 and so on up to 300.
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(window, start + QPoint(0, pixels * step / 10), 10);
        QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(0, pixels), 10);
    }
    // Waits for a row whose text matches exactly and returns the first one, or null after
    // kPatience. The row belongs to the view, so the pointer is good only as long as the view
    // keeps that row.
    QQuickItem* messageWithText(const QString& text) {
        QQuickItem* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                // The assignment inside the return both stores the row for the caller and ends the
                // wait with true.
                for (QQuickItem* row : shownMessages())
                    if (row->property("text").toString() == text)
                        return (found = row) != nullptr;
                return false;
            },
            kPatience);
        return shown ? found : nullptr;
    }
    // Gives a null json when the server has no conversation for the identifier; tests that depend
    // on it check is_null() first.
    static json conversationOf(const QString& identifier) {
        return console_->conversationOf(identifier.toStdString());
    }
    // `what` is the rest of the path, query included: conversation 7 with "/typing?on=1" posts to
    // "/conversations/7/typing?on=1". A failed ASSERT leaves this helper only; the calling test is
    // marked failed but carries on.
    static void agent(long long conversation, const std::string& what, const std::optional<json>& body = {}) {
        ASSERT_EQ(
            console_->console("POST", "/conversations/" + std::to_string(conversation) + what, body).status,
            200)
            << what;
    }
    // Opens the chat from the login page with this text in the username field.
    void openFromLogin(const QString& username) {
        // As in agent(), these assertions end the helper and not the test, so callers go on to
        // assert something that needs the open page.
        ASSERT_NE(item(QStringLiteral("loginPage")), nullptr);
        // With an empty name the field is left alone, and the chat opens as a guest.
        if (!username.isEmpty()) {
            type(QStringLiteral("loginUsername"), username);
            // Read back before the click, because the field's content decides which contact the
            // chat opens for.
            ASSERT_EQ(text(QStringLiteral("loginUsername")), username);
        }
        click(QStringLiteral("loginSupportButton"));
        ASSERT_NE(item(QStringLiteral("customChatPage")), nullptr);
        ASSERT_NE(chat(), nullptr);
    }

    static inline ChatConsole* console_ = nullptr;
    QTemporaryDir folder;
};

TEST_F(ChatWindowTest, AGuestChatsWithTheAgentFromTheLoginPage) {
    launchChat();
    ASSERT_TRUE(at(Navigator::login()));
    openFromLogin({});
    EXPECT_EQ(text(QStringLiteral("chatTitle")), shownText(QStringLiteral("在线客服")));
    ASSERT_TRUE(connectedStrip());
    EXPECT_EQ(text(QStringLiteral("chatEmptyPlaceholder")), shownText(QStringLiteral("暂无消息")));
    EXPECT_EQ(item(QStringLiteral("chatInput"))->property("placeholderText").toString(),
              shownText(QStringLiteral("点击输入文字")));

    // The chat server knows the guest by its "guest-{ms}" identifier.
    const QString guest = chat()->user().id;
    EXPECT_TRUE(guest.startsWith(QStringLiteral("guest-")));
    const json conversation = conversationOf(guest);
    ASSERT_FALSE(conversation.is_null());
    EXPECT_EQ(conversation["contact"]["name"], "Guest");
    const long long id = conversation["id"].get<long long>();

    // The agent's side: a message (plain text, its link not a link), typing and presence.
    agent(id, "/messages", json{{"content", "您好，请看 <b>https://help.solvane.test</b>"}});
    QQuickItem* reply = messageWithText(QStringLiteral("您好，请看 <b>https://help.solvane.test</b>"));
    ASSERT_NE(reply, nullptr);
    // The agent's row must not be marked as the user's own; the typed message further down checks
    // the opposite.
    EXPECT_FALSE(reply->property("isOwn").toBool());
    // Checked only after the reply's row was found, as the placeholder may still be up until then.
    EXPECT_EQ(test::findShownItem(runtime->window()->contentItem(), QStringLiteral("chatEmptyPlaceholder")),
              nullptr);
    // An attachment: named by its file type, nothing fetched.
    agent(id, "/messages", json{{"content", "截图如下"}, {"attachment", "image"}});
    QQuickItem* picture = messageWithText(QStringLiteral("截图如下"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->property("attachmentType").toString(), QStringLiteral("image"));
    QQuickItem* attachmentLine = nullptr;
    // findChildren() also returns hidden items, so visibility has to be tested to be sure the
    // attachment line is really shown.
    for (QQuickItem* child : picture->findChildren<QQuickItem*>())
        if (child->objectName() == QStringLiteral("chatMessageAttachment") && child->isVisible())
            attachmentLine = child;
    ASSERT_NE(attachmentLine, nullptr);
    // Template and file type go through shownText() separately and are joined afterwards; the
    // source strings combine to "[附件] 图片".
    EXPECT_EQ(attachmentLine->property("text").toString(),
              shownText(QStringLiteral("[附件] %1")).arg(shownText(QStringLiteral("图片"))));
    agent(id, "/typing?on=1");
    EXPECT_EQ(text(QStringLiteral("chatTypingIndicator")),
              shownText(QStringLiteral("%1 正在输入…")).arg(shownText(QStringLiteral("Support Agent"))));
    agent(id, "/typing?on=0");
    EXPECT_TRUE(driver().gone(QStringLiteral("chatTypingIndicator")));
    ASSERT_EQ(console_->console("POST", "/presence?status=online").status, 200);
    EXPECT_NE(item(QStringLiteral("chatOnlineBadge")), nullptr);
    ASSERT_EQ(console_->console("POST", "/presence?status=offline").status, 200);
    EXPECT_TRUE(driver().gone(QStringLiteral("chatOnlineBadge")));

    // A typed message: sending at once, then sent and delivered; the input empties; the server holds it.
    std::vector<QString> statuses;
    ChatMessageList* list = chat()->messages();
    // Connected before anything is typed, so that the very first status of the new row is
    // recorded. From here on the list gets no agent messages, which leaves only this row's changes
    // in `statuses`.
    QObject::connect(list, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first) {
        statuses.push_back(list->index(first).data(ChatMessageList::StatusRole).toString());
    });
    QObject::connect(list, &QAbstractItemModel::dataChanged, [&](const QModelIndex& index) {
        statuses.push_back(index.data(ChatMessageList::StatusRole).toString());
    });
    type(QStringLiteral("chatInput"), QStringLiteral("我的网络连不上"));
    click(QStringLiteral("chatSendButton"));
    EXPECT_EQ(text(QStringLiteral("chatInput")), QString());
    QQuickItem* mine = messageWithText(QStringLiteral("我的网络连不上"));
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->property("isOwn").toBool());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return mine->property("status").toString() == "delivered"; }, kPatience));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), QStringLiteral("sending"));
    EXPECT_EQ(statuses.back(), QStringLiteral("delivered"));
    // Sending, sent and delivered make three entries at most. Two are accepted if the middle state
    // is passed over, while a repeated update or a second row would exceed the limit.
    EXPECT_LE(statuses.size(), 3u);
    QQuickItem* footer = nullptr;
    for (QQuickItem* child : mine->findChildren<QQuickItem*>())
        if (child->objectName() == QStringLiteral("chatMessageStatus"))
            footer = child;
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->property("text").toString().endsWith(shownText(QStringLiteral("已送达"))));
    // The row's status is the app's own view; this confirms that the server holds the text as its
    // latest message.
    EXPECT_EQ(conversationOf(guest)["messages"].back()["content"], "我的网络连不上");

    // Back to the login page.
    click(QStringLiteral("chatBack"));
    EXPECT_TRUE(driver().gone(QStringLiteral("customChatPage")));
    EXPECT_EQ(chat(), nullptr);
    EXPECT_NE(item(QStringLiteral("loginPage")), nullptr);
}

TEST_F(ChatWindowTest, ReopeningTheChatShowsTheHistoryFromLocalStorage) {
    const QString me = QStringLiteral("returning@solvane.test");
    launchChat();
    ASSERT_TRUE(at(Navigator::login()));
    openFromLogin(me);
    ASSERT_TRUE(connectedStrip());
    agent(conversationOf(me)["id"].get<long long>(), "/messages", json{{"content", "记得重启路由器"}});
    // The message must have arrived before the page is closed, otherwise there would be no history
    // to find on reopening.
    ASSERT_NE(messageWithText(QStringLiteral("记得重启路由器")), nullptr);
    click(QStringLiteral("chatBack"));
    ASSERT_TRUE(driver().gone(QStringLiteral("customChatPage")));

    // The server cannot list the conversation this time: what shows comes from local storage.
    ASSERT_EQ(console_->console("POST", "/faults?path=/messages&status=500").status, 200);
    click(QStringLiteral("loginSupportButton"));
    ASSERT_NE(messageWithText(QStringLiteral("记得重启路由器")), nullptr);
    // The row alone does not tell where it came from. The log line ties it to local storage and
    // fixes the count at one, so a duplicate stored copy would fail here.
    EXPECT_TRUE(
        capture.contains(QStringLiteral("[Chatwoot] 💾 Loaded 1 persisted messages from local storage.")));
    ASSERT_TRUE(noticeSeen(shownText(QStringLiteral("Error: %1"))
                               .arg(QStringLiteral("ChatwootClientException(type: GET_MESSAGES_FAILED"))));
    // The notice carries the exception's text, the strip just the error type, here as the argument
    // of "Error: %1".
    EXPECT_EQ(text(QStringLiteral("chatStatusText")),
              shownText(QStringLiteral("Error: %1")).arg(QStringLiteral("GET_MESSAGES_FAILED")));
    click(QStringLiteral("chatBack"));
}

TEST_F(ChatWindowTest, TextTypedWhileTheChatCannotConnectStaysInTheInput) {
    // Set before the launch so that the chat's first contact request already fails. No `times` is
    // given, so later attempts fail as well.
    ASSERT_EQ(console_->console("POST", "/faults?path=/contacts&status=503").status, 200);
    launchChat();
    ASSERT_TRUE(at(Navigator::login()));
    openFromLogin(QStringLiteral("offline@solvane.test"));
    type(QStringLiteral("chatInput"), QStringLiteral("还在吗"));
    click(QStringLiteral("chatSendButton"));
    ASSERT_TRUE(noticeSeen(shownText(QStringLiteral("Not connected to chat service"))));
    EXPECT_EQ(text(QStringLiteral("chatInput")), QStringLiteral("还在吗"));
    // The refused text must not leave a row behind either; it exists only in the input.
    EXPECT_EQ(chat()->messages()->count(), 0);
    ASSERT_EQ(console_->console("POST", "/faults").status, 200);
    click(QStringLiteral("chatBack"));
}

TEST_F(ChatWindowTest, AFailedSendOffersARetryAndASocketThatCannotOpenOffersReconnect) {
    const QString me = QStringLiteral("retrying@solvane.test");
    launchChat();
    ASSERT_TRUE(at(Navigator::login()));
    openFromLogin(me);
    ASSERT_TRUE(connectedStrip());
    // The initial history load has to finish first. The fault below matches the same /messages
    // path and applies once, so a load still under way could use it up and the send would then
    // succeed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture.contains(QStringLiteral("🌐 Loaded")); }, kPatience));

    // The send's request fails: the row says so and offers to send it again, which delivers it once.
    ASSERT_EQ(console_->console("POST", "/faults?path=/messages&status=500&times=1").status, 200);
    type(QStringLiteral("chatInput"), QStringLiteral("第一次没发出去"));
    click(QStringLiteral("chatSendButton"));
    QQuickItem* mine = messageWithText(QStringLiteral("第一次没发出去"));
    ASSERT_NE(mine, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mine->property("status").toString() == "failed"; }, kPatience));
    ASSERT_NE(item(QStringLiteral("chatMessageRetry")), nullptr);
    EXPECT_EQ(text(QStringLiteral("chatMessageRetry")), shownText(QStringLiteral("重新发送")));
    click(QStringLiteral("chatMessageRetry"));
    // The same row is watched from "failed" to "delivered": a retry updates the existing message
    // and adds no new one.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return mine->property("status").toString() == "delivered"; }, kPatience));
    EXPECT_TRUE(driver().gone(QStringLiteral("chatMessageRetry")));
    // One row in the view and one message on the server together show that the retry caused no
    // duplicate on either side.
    EXPECT_EQ(shownMessages().size(), 1u);
    EXPECT_EQ(conversationOf(me)["messages"].size(), 1u);

    // The event socket cannot open again: the strip says so and offers Reconnect, which works once the
    // server takes sockets again.
    ASSERT_EQ(console_->console("POST", "/sockets/refuse?seconds=60").status, 200);
    // The chat is connected at this point, so a reconnect is asked for from the menu to make it
    // open a new socket, which the server now refuses.
    click(QStringLiteral("chatMenuButton"));
    click(QStringLiteral("chatMenuReconnect"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return text(QStringLiteral("chatStatusText")) == shownText(QStringLiteral("Failed to connect"));
        },
        kPatience));
    ASSERT_NE(item(QStringLiteral("chatStatusReconnect")), nullptr);
    // Ends the refusal without waiting for its 60 seconds to pass, so the next attempt can get
    // through.
    ASSERT_EQ(console_->console("POST", "/faults").status, 200);
    click(QStringLiteral("chatStatusReconnect"));
    ASSERT_TRUE(connectedStrip());
    EXPECT_TRUE(driver().gone(QStringLiteral("chatStatusReconnect")));
    click(QStringLiteral("chatBack"));
}

TEST_F(ChatWindowTest, TenThousandStoredMessagesShowTheNewestAtTheInputAndOlderPagesWhenPulled) {
    const QString me = QStringLiteral("bulk@solvane.test");
    {
        // The block closes the store before the app opens the same database file.
        auto store = test::storeOf(databasePath(), *console_, me);
        std::vector<chat::ChatwootMessage> stored;
        // Ids run from 1, texts from 0 and times rise by one second: the last message has id
        // 10000, text "第 9999 条" and time 1700009999. The steady order lets the checks below work
        // out which text belongs at which position.
        for (int i = 0; i < 10000; ++i)
            stored.push_back(
                test::storedMessage(i + 1, "第 " + std::to_string(i) + " 条", i % 2 ? 1 : 0, 1700000000 + i));
        store.messagesDao.saveAllMessages(stored);
    }
    // Only the stored history is shown: the server's list would replace it.
    ASSERT_EQ(console_->console("POST", "/faults?path=/messages&status=500").status, 200);
    launchChat();
    ASSERT_TRUE(at(Navigator::login()));
    openFromLogin(me);
    QQuickItem* newest = messageWithText(QStringLiteral("第 9999 条"));
    ASSERT_NE(newest, nullptr);
    QQuickItem* list = item(QStringLiteral("chatMessageList"));
    // The newest page is loaded (and more while the view is not full), not the whole history.
    const int opened = list->property("count").toInt();
    EXPECT_GE(opened, CustomChatPageState::kHistoryPageSize);
    EXPECT_LT(opened, 1000);
    // Drawn at the bottom of the list, next to the input; only the rows in view exist.
    const QRectF rowInScene = newest->mapRectToScene(newest->boundingRect());
    const QRectF listInScene = list->mapRectToScene(list->boundingRect());
    EXPECT_TRUE(listInScene.contains(rowInScene));
    EXPECT_GT(rowInScene.bottom(), listInScene.bottom() - 60);
    // Counts the row items, not the model's entries, and so catches a view that builds an item for
    // the complete history.
    EXPECT_LT(shownMessages().size(), 100u);
    // Pulled down towards the top, the next older page comes in, joined to the rows above the view.
    for (int page = 0; page < 3; ++page) {
        const int before = list->property("count").toInt();
        // The condition itself drags: a single pull may not reach the top, so it is repeated until
        // the count grows or patience runs out.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                dragDown(list, 300);
                return list->property("count").toInt() > before;
            },
            kPatience))
            << "page " << page;
        // The model is ordered newest first, so the old count is the index of the first newly
        // loaded message. With 60 loaded before, index 60 must hold "第 9939 条"; a gap or an
        // overlap between pages would shift the text.
        EXPECT_EQ(chat()->messages()->messages()[size_t(before)].text,
                  QStringLiteral("第 %1 条").arg(9999 - before));
        EXPECT_NE(messageWithText(QStringLiteral("第 %1 条").arg(9999 - before)), nullptr);
    }
    click(QStringLiteral("chatBack"));
}

TEST_F(ChatWindowTest, TheAccountPageChatIsKnownByTheAccountsEmailWithItsAttributes) {
    launchChat();
    ASSERT_TRUE(at(Navigator::login()));
    loginWith(demoPassword());
    ASSERT_TRUE(at(Navigator::home()));
    settleHome();
    shell()->setTabIndex(0);
    click(QStringLiteral("supportRow"));
    ASSERT_NE(item(QStringLiteral("customChatPage")), nullptr);
    ASSERT_TRUE(connectedStrip());
    // The connected strip does not show that the contact's attributes were sent. Reading the
    // contact before this log line could find them still absent.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return capture.contains(QStringLiteral("PATCH success!")); }, kPatience));

    const json conversation = conversationOf(demoEmail());
    ASSERT_FALSE(conversation.is_null());
    const json& contact = conversation["contact"];
    EXPECT_EQ(contact["name"], demoEmail().toStdString());
    EXPECT_EQ(contact["email"], demoEmail().toStdString());
    // Only the presence of the keys is checked, as their values depend on the account's state.
    for (const char* key : {"c_at", "expired_at", "banned", "last_active_at"})
        EXPECT_TRUE(contact["custom_attributes"].contains(key)) << key << " " << contact.dump();
    click(QStringLiteral("chatBack"));
    ASSERT_TRUE(driver().gone(QStringLiteral("customChatPage")));
    // The home page's edge optimisation runs on in the background; the window closes once it is done.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return capture.contains(QStringLiteral("CF optimization completed in background")); },
        kPatience));
}

} // namespace
