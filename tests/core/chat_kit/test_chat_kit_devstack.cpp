// The chat kit against the devstack's chat server over real HTTPS and wss.
#include "chat_kit_fixture.h"

#include "infra/log.h"
#include "support/wait.h"

namespace solvane::test {

using chat::Json;
using nlohmann::json;

// The pump also stops at the first error, so a failed start shows that error's text at once
// instead of running into the timeout. Pass a fresh ChatEvents: with a "confirmed" already
// recorded, the wait would end before the new client has subscribed. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value, so the client is returned even when
// they fail.
std::unique_ptr<chat::ChatwootClient> ChatKitDevstackTest::connected(const chat::ChatwootOptions& o,
                                                                     const chat::ChatwootUser& u,
                                                                     std::shared_ptr<ChatEvents> events) {
    const chat::ChatwootCallbacks callbacks = recordInto(events);
    auto client = wait(chat::ChatwootClient::create(o, callbacks, u));
    EXPECT_TRUE(pumpUntil([&] { return events->count("confirmed") > 0 || !events->errors.empty(); }));
    EXPECT_EQ(events->count("confirmed"), 1) << (events->errors.empty() ? "" : events->errors.front().what());
    return client;
}

namespace {

// The nullptr turns into a JSON null, so callers check is_null() before reading fields. The search
// runs over the list of all conversations the server holds, including those left by other users.
json conversationOnServer(long long id) {
    for (const auto& c : ChatKitDevstackTest::console_->console("GET", "/conversations").body)
        if (c["id"] == id)
            return c;
    return nullptr;
}

} // namespace

// The same contact is looked at from both sides: the source id and conversation id in the local
// store must lead to the server's record, which in turn must carry the user's identifier, name and
// custom attributes.
TEST_F(ChatKitDevstackTest, FirstChatCreatesContactAndConversationAndSubscribesWithTheNewToken) {
    auto events = std::make_shared<ChatEvents>();
    const chat::ChatwootUser u = user(QStringLiteral("first@solvane.test"));
    auto client = connected(options(), u, events);
    EXPECT_EQ(events->names.front(), "welcome");

    const auto storage = storageOf(*client);
    const auto contact = storage.contactDao.getContact();
    const auto conversation = storage.conversationDao.getConversation();
    ASSERT_TRUE(contact);
    ASSERT_TRUE(conversation);
    EXPECT_EQ(storage.userDao.getUser()->identifier, u.identifier);
    const json onServer = conversationOnServer(conversation->id);
    ASSERT_FALSE(onServer.is_null());
    EXPECT_EQ(onServer["contact"]["source_id"], contact->sourceId.toStdString());
    EXPECT_EQ(onServer["contact"]["identifier"], "first@solvane.test");
    EXPECT_EQ(onServer["contact"]["name"], "Name of first@solvane.test");
    EXPECT_EQ(onServer["contact"]["custom_attributes"], json({{"plan", "gold"}}));

    // Subscribed with the new contact's token; the presence action followed with its data as a JSON text.
    const std::string identifier =
        json{{"channel", "RoomChannel"}, {"pubsub_token", contact->pubsubToken.toStdString()}}.dump();
    // The presence action may reach the server after the confirmation has reached the client, so
    // the log is polled. Each poll reads the whole log again, which is why both flags start at
    // false inside the lambda. The identifier is compared as text; that works because dump()
    // writes the keys sorted and without spaces.
    ASSERT_TRUE(pumpUntil([&] {
        bool subscribed = false;
        bool presence = false;
        for (const auto& entry : console_->console("GET", "/received").body) {
            // The via check comes first so that entries which did not arrive over the socket are
            // skipped before their data is read as a socket command.
            if (entry["via"] != "socket" || entry["data"].value("identifier", "") != identifier)
                continue;
            subscribed = subscribed || entry["data"]["command"] == "subscribe";
            presence = presence || (entry["data"]["command"] == "message" &&
                                    entry["data"]["data"] == "{\"action\":\"update_presence\"}");
        }
        return subscribed && presence;
    }));
    EXPECT_TRUE(events->errors.empty());
}

// The first client lives in an inner block, so it is disposed and destroyed before its contact is
// deleted on the server. The old ids are copied out beforehand for the comparison with what the
// second client, on the same database, ends up with.
TEST_F(ChatKitDevstackTest, DeletedContactIsRecreatedWithANewConversation) {
    auto events = std::make_shared<ChatEvents>();
    const chat::ChatwootUser u = user(QStringLiteral("deleted@solvane.test"));
    std::string oldSource;
    long long oldConversation = 0;
    {
        auto first = connected(options(), u, events);
        first->sendMessage(QStringLiteral("before"), QStringLiteral("echo-before"));
        ASSERT_TRUE(pumpUntil([&] { return events->count("delivered") == 1; }));
        const auto storage = storageOf(*first);
        oldSource = storage.contactDao.getContact()->sourceId.toStdString();
        oldConversation = storage.conversationDao.getConversation()->id;
        first->clearClientData(); // the next start needs a conversation
        first->dispose();
    }
    ASSERT_EQ(console_->console("POST", "/contacts/" + oldSource + "/delete").status, 200);

    auto again = std::make_shared<ChatEvents>();
    auto client = connected(options(), u, again);
    const auto storage = storageOf(*client);
    const auto contact = storage.contactDao.getContact();
    const auto conversation = storage.conversationDao.getConversation();
    ASSERT_TRUE(contact && conversation);
    EXPECT_NE(contact->sourceId.toStdString(), oldSource);
    EXPECT_NE(conversation->id, oldConversation);
    // The "before" message belonged to the deleted contact's conversation and must not show up in
    // the new one.
    EXPECT_TRUE(storage.messagesDao.getMessages().empty());
    EXPECT_EQ(conversationOnServer(conversation->id)["contact"]["source_id"],
              contact->sourceId.toStdString());
    EXPECT_TRUE(again->errors.empty());
}

TEST_F(ChatKitDevstackTest, RejectedRequestIsRepeatedOnceWithANewConversation) {
    auto events = std::make_shared<ChatEvents>();
    auto client = connected(options(), user(QStringLiteral("rejected@solvane.test")), events);
    const auto storage = storageOf(*client);
    const std::string source = storage.contactDao.getContact()->sourceId.toStdString();
    const long long firstConversation = storage.conversationDao.getConversation()->id;
    // This prefix stops before the conversation id, so the counts below take in requests for the
    // old conversation as well as for the one that replaces it.
    const std::string messagesPath = source + "/conversations/";

    // One 401: the repeat with a new conversation succeeds.
    ASSERT_EQ(console_
                  ->console("POST", "/faults?path=" + source + "/conversations/" +
                                        std::to_string(firstConversation) + "/messages&status=401&times=1")
                  .status,
              200);
    // The difference has to be 2: the GET refused with 401 and its repeat. Counting from a
    // snapshot keeps requests made while connecting out of the sum.
    const int before = console_->receivedCount(messagesPath, "GET");
    wait(client->loadMessages());
    EXPECT_EQ(events->count("retrieved"), 1);
    EXPECT_EQ(console_->receivedCount(messagesPath, "GET") - before, 2);
    const long long secondConversation = storage.conversationDao.getConversation()->id;
    EXPECT_NE(secondConversation, firstConversation);
    EXPECT_TRUE(events->errors.empty());

    // 401 every time: one repeat, and the second 401 is passed on.
    ASSERT_EQ(console_->console("POST", "/faults?path=" + source + "/conversations/&status=401").status, 200);
    const int again = console_->receivedCount(messagesPath, "GET");
    wait(client->loadMessages());
    EXPECT_EQ(console_->receivedCount(messagesPath, "GET") - again, 2);
    ASSERT_EQ(events->errors.size(), 1u);
    EXPECT_EQ(events->errors.front().type(), chat::ChatwootClientExceptionType::GET_MESSAGES_FAILED);
    EXPECT_TRUE(events->errors.front().cause().contains(QStringLiteral("401")));
    // console_ is shared by the tests, so a fault without a times limit is taken back here before
    // it can reach another one.
    EXPECT_EQ(console_->console("POST", "/faults").status, 200);
}

// A short interval of 300 ms makes the fall back to offline quick to observe. The server sends no
// offline of its own after the online, so the one that follows can only come from the client's own
// interval.
TEST_F(ChatKitDevstackTest, OnlineWithoutAnotherOnlineTurnsOfflineAfterTheResetInterval) {
    auto o = options();
    o.presenceResetInterval = std::chrono::milliseconds(300);
    auto events = std::make_shared<ChatEvents>();
    auto client = connected(o, user(QStringLiteral("presence@solvane.test")), events);
    // The presence published at the subscription is answered with the agents online: none yet.
    ASSERT_TRUE(pumpUntil([&] { return events->count("offline") == 1; }));
    // Dropping the names recorded so far makes the offline from the subscription disappear from
    // the counts; otherwise the next wait would be satisfied at once.
    events->names.clear();
    ASSERT_EQ(console_->console("POST", "/presence?status=online").status, 200);
    ASSERT_TRUE(pumpUntil([&] { return events->count("offline") == 1; }));
    const auto online = std::find(events->names.begin(), events->names.end(), "online");
    const auto offline = std::find(events->names.begin(), events->names.end(), "offline");
    // If "online" were missing, its iterator would be end() and the comparison would fail, so this
    // checks presence as well as order.
    EXPECT_LT(online, offline);
    EXPECT_EQ(events->count("online"), 1);

    // The client already counts as offline by now, yet an offline from the server is still
    // reported, which brings the count to 2.
    ASSERT_EQ(console_->console("POST", "/presence?status=offline").status, 200);
    EXPECT_TRUE(pumpUntil([&] { return events->count("offline") == 2; }));
}

TEST_F(ChatKitDevstackTest, ResolvedClearsOnlyTheStoredConversation) {
    auto events = std::make_shared<ChatEvents>();
    auto client = connected(options(), user(QStringLiteral("resolved@solvane.test")), events);
    const auto storage = storageOf(*client);
    const std::string source = storage.contactDao.getContact()->sourceId.toStdString();
    const long long stored = storage.conversationDao.getConversation()->id;
    // This second conversation of the same contact is created directly on the server. The client's
    // store does not know it, but its events concern the same contact.
    const auto other = console_->api("POST", console_->contactsPath() + "/" + source + "/conversations");
    ASSERT_EQ(other.status, 200);
    const long long otherId = other.body["id"];

    ASSERT_EQ(console_->console("POST", "/conversations/" + std::to_string(otherId) + "/resolve").status,
              200);
    // An agent message after it marks that the resolution has been handled.
    ASSERT_EQ(console_
                  ->console("POST", "/conversations/" + std::to_string(stored) + "/messages",
                            json{{"content", "still here"}})
                  .status,
              200);
    ASSERT_TRUE(pumpUntil([&] { return events->count("received") == 1; }));
    ASSERT_TRUE(storage.conversationDao.getConversation());
    EXPECT_EQ(storage.conversationDao.getConversation()->id, stored);
    // The one stored message is the marker sent above. It shows that resolving the other
    // conversation left the message store working for this one.
    EXPECT_EQ(storage.messagesDao.getMessages().size(), 1u);

    // Resolving the stored conversation removes it together with its messages. The contact stays,
    // so a later conversation can be opened for the same person.
    ASSERT_EQ(console_->console("POST", "/conversations/" + std::to_string(stored) + "/resolve").status, 200);
    EXPECT_TRUE(pumpUntil([&] { return !storage.conversationDao.getConversation().has_value(); }));
    EXPECT_TRUE(storage.messagesDao.getMessages().empty());
    EXPECT_TRUE(storage.contactDao.getContact());
}

TEST_F(ChatKitDevstackTest, LoadMessagesWithNothingStoredReportsOnlyTheServersList) {
    auto writer = std::make_shared<ChatEvents>();
    const chat::ChatwootUser u = user(QStringLiteral("history@solvane.test"));
    auto first = connected(options(), u, writer);
    // The sends are started without waiting for each one; the pump below waits until both are
    // delivered, and only then is the first store's content copied.
    for (const char* text : {"one", "two"})
        first->sendMessage(QString::fromLatin1(text), QString::fromLatin1(text));
    ASSERT_TRUE(pumpUntil([&] { return writer->count("delivered") == 2; }));
    const auto firstStorage = storageOf(*first);

    // A second store that knows the contact and conversation but no message.
    QTemporaryDir other;
    auto o = options();
    o.databasePath = other.filePath(QStringLiteral("chat.sqlite"));
    // The copy is written under the first client's instance key. The second client has the same
    // user and inbox but another database path, and finds the copied records only because it
    // arrives at the same key.
    chat::LocalStorage copy(chat::ChatBoxDatabase::open(o.databasePath),
                            first->parameters().clientInstanceKey);
    copy.userDao.saveUser(u);
    copy.contactDao.saveContact(*firstStorage.contactDao.getContact());
    copy.conversationDao.saveConversation(*firstStorage.conversationDao.getConversation());

    auto events = std::make_shared<ChatEvents>();
    auto client = connected(o, u, events);
    wait(client->loadMessages());
    // With no stored messages the callback is not called at all, as opposed to being called with
    // an empty list.
    EXPECT_EQ(events->count("persisted"), 0);
    ASSERT_EQ(events->retrieved.size(), 1u);
    ASSERT_EQ(events->retrieved.front().size(), 2u);
    EXPECT_EQ(events->retrieved.front()[0].content, QStringLiteral("one"));
    EXPECT_EQ(events->retrieved.front()[1].content, QStringLiteral("two"));
    // Loading also saves: the two messages reported from the server are now in the store that had
    // none.
    EXPECT_EQ(copy.messagesDao.getMessages().size(), 2u);

    // The first store reports its messages first, newest first, then the server's.
    wait(first->loadMessages());
    ASSERT_EQ(writer->persisted.size(), 1u);
    ASSERT_EQ(writer->persisted.front().size(), 2u);
    EXPECT_EQ(writer->names.back(), "retrieved");
}

// A chat server answering without end: the answer is cut off at the limit and the load fails with a typed
// error naming the size; the client goes on working.
TEST_F(ChatKitDevstackTest, AnAnswerOverTheSizeLimitIsATypedErrorAndTheClientGoesOn) {
    auto events = std::make_shared<ChatEvents>();
    auto client = connected(options(), user(QStringLiteral("huge@solvane.test")), events);
    // The answer has status 200 and 10485760 bytes, which is 10 MiB, so it is the size over the 4
    // MiB limit that fails the load and not the status. With times=1 the fault is used up by this
    // load and the send further down gets a normal answer.
    ASSERT_EQ(
        console_->console("POST", "/faults?path=/messages&status=200&times=1&body_bytes=10485760").status,
        200);
    wait(client->loadMessages());
    ASSERT_EQ(events->errors.size(), 1u);
    EXPECT_EQ(events->errors.front().type(), chat::ChatwootClientExceptionType::GET_MESSAGES_FAILED);
    EXPECT_EQ(events->errors.front().cause(), QStringLiteral("the answer is larger than 4 MiB"));
    // Nothing from the part received before the cut may be reported as a message list.
    EXPECT_TRUE(events->retrieved.empty());

    client->sendMessage(QStringLiteral("still here"), QStringLiteral("e1"));
    EXPECT_TRUE(pumpUntil([&] { return events->count("delivered") == 1; }));
}

TEST_F(ChatKitDevstackTest, SendReportsSentAndDeliveredWithItsEchoId) {
    auto events = std::make_shared<ChatEvents>();
    auto client = connected(options(), user(QStringLiteral("send@solvane.test")), events);
    wait(client->sendMessage(QStringLiteral("hello 你好"), QStringLiteral("echo-42")));
    // The awaited send accounts for "sent"; "delivered" is reported separately and may come later,
    // so it needs its own pump.
    ASSERT_TRUE(pumpUntil([&] { return events->count("delivered") == 1; }));
    ASSERT_EQ(events->sent.size(), 1u);
    EXPECT_EQ(events->sent.front().second, QStringLiteral("echo-42"));
    EXPECT_EQ(events->delivered.front().second, QStringLiteral("echo-42"));
    // Both reports must name the same server message, so that a caller can match them by id as
    // well as by echo id.
    EXPECT_EQ(events->sent.front().first.id, events->delivered.front().first.id);
    EXPECT_EQ(events->delivered.front().first.content, QStringLiteral("hello 你好"));
    EXPECT_TRUE(events->delivered.front().first.createdAtMs().has_value());

    // A refused send reaches the error callback with the echo id as its data.
    const std::string source = storageOf(*client).contactDao.getContact()->sourceId.toStdString();
    ASSERT_EQ(console_->console("POST", "/faults?path=" + source + "/conversations/&status=500").status, 200);
    // The wait returns normally although the server answers 500: a failed send ends its task and
    // is reported through onError, not by an exception to the caller. The echo id in data() tells
    // the caller which of its messages failed.
    wait(client->sendMessage(QStringLiteral("lost"), QStringLiteral("echo-43")));
    ASSERT_EQ(events->errors.size(), 1u);
    EXPECT_EQ(events->errors.front().type(), chat::ChatwootClientExceptionType::SEND_MESSAGE_FAILED);
    EXPECT_EQ(events->errors.front().data(), QStringLiteral("echo-43"));
    EXPECT_TRUE(events->errors.front().cause().contains(QStringLiteral("500")));
    EXPECT_EQ(console_->console("POST", "/faults").status, 200);
}

// The first client is disposed and destroyed before its identity is forgotten. forgetIdentity is
// static and works from the options and the user alone, so these must be the same ones the client
// was created with.
TEST_F(ChatKitDevstackTest, AForgottenIdentityStartsTheNextClientWithANewContact) {
    auto events = std::make_shared<ChatEvents>();
    const chat::ChatwootUser u = user(QStringLiteral("fresh@solvane.test"));
    std::string source;
    {
        auto first = connected(options(), u, events);
        source = storageOf(*first).contactDao.getContact()->sourceId.toStdString();
        first->dispose();
    }
    chat::ChatwootClient::forgetIdentity(options(), u);
    // The contact is deleted by its old source id, read from the store before the identity was
    // forgotten.
    ASSERT_EQ(console_->console("POST", "/contacts/" + source + "/delete").status, 200);
    auto again = std::make_shared<ChatEvents>();
    auto client = connected(options(), u, again);
    EXPECT_NE(storageOf(*client).contactDao.getContact()->sourceId.toStdString(), source);
    EXPECT_TRUE(again->errors.empty());
}

TEST_F(ChatKitDevstackTest, DisposedClientReportsNothingMore) {
    auto events = std::make_shared<ChatEvents>();
    auto client = connected(options(), user(QStringLiteral("disposed@solvane.test")), events);
    // The conversation id is read while the client is still in use, since it is needed afterwards
    // to send a message to that conversation.
    const long long conversation = storageOf(*client).conversationDao.getConversation()->id;
    client->dispose();
    // Taken after dispose(), so events that arrived up to then do not matter; from here on the
    // number must not change.
    const std::size_t before = events->names.size();
    ASSERT_EQ(console_
                  ->console("POST", "/conversations/" + std::to_string(conversation) + "/messages",
                            json{{"content", "late"}})
                  .status,
              200);
    ASSERT_EQ(console_->console("POST", "/presence?status=online").status, 200);
    // A second client of another user sees its own events while the disposed one stays silent.
    auto witness = std::make_shared<ChatEvents>();
    auto other = connected(options(), user(QStringLiteral("witness@solvane.test")), witness);
    ASSERT_EQ(console_->console("POST", "/presence?status=online").status, 200);
    // Waiting for the witness keeps the event loop running until a presence event has really come
    // through, which gives the disposed client the chance to report something if it still could.
    // Checking its count right away would show little.
    ASSERT_TRUE(pumpUntil([&] { return witness->count("online") == 1; }));
    EXPECT_EQ(events->names.size(), before);
}

TEST_F(ChatKitDevstackTest, ClosingWhileASendWaitsForItsAnswerEndsTheSendQuietly) {
    // The server holds its answer far beyond the test; closing the client must end the waiting send at once,
    // whether the client is disposed first or only destroyed.
    for (const bool disposeFirst : {true, false}) {
        SCOPED_TRACE(disposeFirst ? "disposed, then destroyed" : "destroyed");
        auto o = options();
        // As long as the server's delay of 600000 ms, so neither a timeout nor the answer can be
        // what ends the send within the test.
        o.requestTimeout = std::chrono::minutes(10);
        auto events = std::make_shared<ChatEvents>();
        auto client = connected(o, user(QStringLiteral("held@solvane.test")), events);
        const std::string source = storageOf(*client).contactDao.getContact()->sourceId.toStdString();
        const std::string messages = source + "/conversations/";
        ASSERT_EQ(console_->console("POST", "/faults?path=" + messages + "&delay_ms=600000&times=1").status,
                  200);
        const int before = console_->receivedCount(messages, "POST");

        bool finished = false;
        // The lambda captures nothing and takes the flag as a pointer: parameters are kept in the
        // coroutine's frame, whereas captures would live in the lambda object. The flag is set
        // only once the send has ended.
        auto watch = [](QCoro::Task<> send, bool* done) -> QCoro::Task<> {
            co_await std::move(send);
            *done = true;
        };
        auto watching =
            watch(client->sendMessage(QStringLiteral("held"), QStringLiteral("echo-held")), &finished);
        // The client may be closed only after the server has the request; before that the test
        // would close a send that is not yet waiting for an answer.
        ASSERT_TRUE(pumpUntil([&] { return console_->receivedCount(messages, "POST") > before; }));
        if (disposeFirst)
            client->dispose();
        // Destroys the client while the send is still suspended, in both passes. The coroutine
        // must then run to its end without reporting to either callback.
        client.reset();
        EXPECT_TRUE(pumpUntil([&] { return finished; }));
        EXPECT_TRUE(events->sent.empty());
        EXPECT_TRUE(events->errors.empty());
        // Clears the fault before the second pass, which uses the same user and would otherwise
        // depend on what the first one left.
        EXPECT_EQ(console_->console("POST", "/faults").status, 200);
    }
}

} // namespace solvane::test

namespace solvane::test {

// The event socket after the server dropped it, went silent or refused it.
class ChatKitSocketTest : public ChatKitDevstackTest {
protected:
    // A failed ASSERT leaves the test body at once, but TearDown still runs, so the faults are
    // reset in that case too.
    void TearDown() override { EXPECT_EQ(console_->console("POST", "/faults").status, 200); }
    // Short pauses keep the reconnect tests quick. The delay doubles from 100 ms to 200 and then
    // 400, where the maximum holds it.
    chat::ChatwootOptions quick() const {
        chat::ChatwootOptions o = options();
        o.reconnectDelay = std::chrono::milliseconds(100);
        o.maxReconnectDelay = std::chrono::milliseconds(400);
        return o;
    }
    // Needs a client that has already connected: the stored conversation is dereferenced without a
    // check.
    long long conversationOf(const chat::ChatwootClient& client) const {
        return storageOf(client).conversationDao.getConversation()->id;
    }
    // Adds up live messages and those in retrieved lists, so a message reported once each way
    // counts as 2. A result of 1 therefore rules out duplicates across both ways.
    static int messagesWithId(const ChatEvents& events, qint64 id) {
        int n = 0;
        for (const auto& m : events.received)
            n += m.id == id;
        for (const auto& list : events.retrieved)
            for (const auto& m : list)
                n += m.id == id;
        return n;
    }
};

TEST_F(ChatKitSocketTest, ADroppedSocketComesBackAndReportsTheMessagesOfTheGapOnce) {
    auto events = std::make_shared<ChatEvents>();
    auto client = connected(quick(), user(QStringLiteral("gap@solvane.test")), events);
    const std::string conversation = std::to_string(conversationOf(*client));
    const ChatAnswer before = console_->console("POST", "/conversations/" + conversation + "/messages",
                                                json{{"content", "before the gap"}});
    ASSERT_TRUE(pumpUntil([&] { return events->received.size() == 1; }));

    // The server drops the socket and refuses new ones for a second; two agent messages come meanwhile.
    ASSERT_EQ(console_->console("POST", "/sockets/refuse?seconds=1").status, 200);
    ASSERT_EQ(console_->console("POST", "/drop").status, 200);
    ASSERT_TRUE(pumpUntil([&] { return events->count("lost") == 1; }));
    EXPECT_FALSE(client->isListening());
    std::vector<qint64> missed;
    for (const char* text : {"in the gap 1", "in the gap 2"})
        missed.push_back(
            console_->console("POST", "/conversations/" + conversation + "/messages", json{{"content", text}})
                .body["id"]
                .get<qint64>());

    // The second confirmation alone is not enough, because the messages of the gap come in a
    // retrieved list, which may be reported after it.
    ASSERT_TRUE(pumpUntil([&] { return events->count("confirmed") == 2 && !events->retrieved.empty(); }));
    EXPECT_TRUE(client->isListening());
    // Each missed message arrives once, stored; the one seen before the gap is not reported again.
    for (const qint64 id : missed) {
        EXPECT_EQ(messagesWithId(*events, id), 1) << id;
        EXPECT_TRUE(storageOf(*client).messagesDao.getMessage(id)) << id;
    }
    // Seen live before the drop, so the list fetched after reconnecting must leave it out; with it
    // the count would be 2.
    EXPECT_EQ(messagesWithId(*events, before.body["id"].get<qint64>()), 1);

    // The new subscription carries live events again.
    console_->console("POST", "/conversations/" + conversation + "/messages", json{{"content", "after"}});
    // Two live messages in total, the one before the gap and this one. The missed ones went to
    // retrieved and do not count here.
    ASSERT_TRUE(pumpUntil([&] { return events->received.size() == 2; }));
    EXPECT_EQ(events->received.back().content, QStringLiteral("after"));
}

TEST_F(ChatKitSocketTest, ASocketThatCannotOpenIsReportedAndTriedAgainWithGrowingPauses) {
    ASSERT_EQ(console_->console("POST", "/sockets/refuse?seconds=60").status, 200);
    // Starts before the client exists so that the first failure, with its 100 ms pause, is among
    // the captured lines.
    LogCapture logs;
    auto events = std::make_shared<ChatEvents>();
    // connected() would not do here, since it expects a confirmation and the server is refusing
    // sockets.
    auto client = wait(chat::ChatwootClient::create(quick(), recordInto(events),
                                                    user(QStringLiteral("refused@solvane.test"))));
    ASSERT_TRUE(pumpUntil([&] { return events->count("failed") >= 4; }));
    EXPECT_EQ(events->count("confirmed"), 0);
    EXPECT_EQ(events->count("lost"), 0);
    // 100 ms doubling, held at the 400 ms ceiling.
    const QStringList pauses = logs.lines().filter(QStringLiteral("event socket failed"));
    ASSERT_GE(pauses.size(), 4);
    // The index is the number of the failed attempt, so the fourth line repeating 400 ms is what
    // shows the ceiling; plain doubling would give 800.
    for (const auto& [i, pause] : std::vector<std::pair<int, const char*>>{
             {0, "in 100 ms"}, {1, "in 200 ms"}, {2, "in 400 ms"}, {3, "in 400 ms"}})
        EXPECT_TRUE(pauses[i].contains(QLatin1String(pause))) << pauses[i].toStdString();

    ASSERT_EQ(console_->console("POST", "/sockets/refuse?seconds=0").status, 200);
    EXPECT_TRUE(pumpUntil([&] { return events->count("confirmed") == 1; }));
}

TEST_F(ChatKitSocketTest, AnEventOverOneMebibyteEndsTheConnectionWhichComesBack) {
    auto events = std::make_shared<ChatEvents>();
    auto client = connected(quick(), user(QStringLiteral("flood@solvane.test")), events);
    // 2097152 bytes are 2 MiB, twice the limit. The oversized event is reported as a lost
    // connection and not through onError, and the client then subscribes again.
    ASSERT_EQ(console_->console("POST", "/sockets/flood?bytes=2097152").status, 200);
    ASSERT_TRUE(pumpUntil([&] { return events->count("lost") == 1; }));
    EXPECT_TRUE(pumpUntil([&] { return events->count("confirmed") == 2; }));
    EXPECT_TRUE(events->errors.empty());
}

TEST_F(ChatKitSocketTest, ThreeMissedPingsCountAsADrop) {
    auto events = std::make_shared<ChatEvents>();
    auto client = connected(quick(), user(QStringLiteral("silent@solvane.test")), events);
    ASSERT_EQ(console_->console("POST", "/sockets/mute?seconds=60").status, 200);
    // The server pings every 3 s: nine quiet seconds end the connection.
    ASSERT_TRUE(pumpUntil([&] { return events->count("lost") == 1; }, std::chrono::seconds(20)));
    // The server has to speak again before the second confirmation can be expected; the mute would
    // otherwise last for 60 s.
    ASSERT_EQ(console_->console("POST", "/sockets/mute?seconds=0").status, 200);
    EXPECT_TRUE(pumpUntil([&] { return events->count("confirmed") == 2; }));
}

} // namespace solvane::test
