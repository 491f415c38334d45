// The kit's local store over a real SQLite file: box names, save orders, time order, the clears.
#include "chat_kit/local_storage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace solvane::chat {
namespace {

// Every test gets its own temporary directory, so no rows carry over from one test to the next.
class LocalStorageTest : public testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("chat.sqlite")); }
    // Each call opens the same file again. Storages made from separate calls therefore share their
    // rows, and a test can look at the raw boxes beside the storage that filled them.
    std::shared_ptr<ChatBoxDatabase> db() const { return ChatBoxDatabase::open(path()); }
    // createdAt is taken as JSON so that a test can pass seconds, an ISO text or something
    // unreadable.
    static ChatwootMessage message(qint64 id, Json createdAt) {
        ChatwootMessage m;
        m.id = id;
        m.content = QStringLiteral("m%1").arg(id);
        m.createdAt = std::move(createdAt);
        return m;
    }
};

// Pins the stored layout, box names included: existing files are found only through these names
// and keys, so changing one would orphan data already saved.
TEST_F(LocalStorageTest, ItemsLiveInTheNamedBoxesUnderTheClientKey) {
    LocalStorage storage(db(), QStringLiteral("https://c|||u@x|||inbox"));
    ChatwootUser user;
    user.identifier = QStringLiteral("u@x");
    storage.userDao.saveUser(user);
    storage.contactDao.saveContact(
        ChatwootContact{7, QStringLiteral("src-1"), QStringLiteral("tok"), {}, {}});
    ChatwootConversation conversation;
    conversation.id = 12;
    storage.conversationDao.saveConversation(conversation);
    storage.messagesDao.saveMessage(message(5, Json(100)));

    // Reads the boxes directly instead of through the DAOs, which would hide a wrong name used for
    // both saving and loading.
    const auto box = db();
    EXPECT_EQ(box->get(boxes::kClientInstanceToUser, QStringLiteral("https://c|||u@x|||inbox")),
              QStringLiteral("u@x"));
    // The user is found in two steps: the client key leads to the identifier, and the identifier
    // to the user's row.
    EXPECT_TRUE(box->get(QStringLiteral("ChatwootUserBoxNames.USERS"), QStringLiteral("u@x")));
    EXPECT_EQ(box->get(QStringLiteral("ChatwootContactBoxNames.CLIENT_INSTANCE_TO_CONTACTS"),
                       QStringLiteral("https://c|||u@x|||inbox")),
              QStringLiteral("src-1"));
    EXPECT_EQ(box->get(QStringLiteral("ChatwootConversationBoxNames.CLIENT_INSTANCE_TO_CONVERSATIONS"),
                       QStringLiteral("https://c|||u@x|||inbox")),
              QStringLiteral("12"));
    // Messages map the other way round, from message id to client key, because one client has many
    // messages but only one user, contact and conversation.
    EXPECT_EQ(box->get(QStringLiteral("ChatwootMessagesBoxNames.MESSAGES_TO_CLIENT_INSTANCE_KEY"),
                       QStringLiteral("5")),
              QStringLiteral("https://c|||u@x|||inbox"));
    EXPECT_EQ(storage.contactDao.getContact()->pubsubToken, QStringLiteral("tok"));
    EXPECT_EQ(storage.conversationDao.getConversation()->id, 12);

    // A mapping whose conversation id is not a number reads as none.
    box->put(boxes::kClientInstanceToConversations, QStringLiteral("https://c|||u@x|||inbox"),
             QStringLiteral("x"));
    EXPECT_FALSE(storage.conversationDao.getConversation());
}

TEST_F(LocalStorageTest, MessagesComeNewestFirstByTimeWhateverTheirForm) {
    LocalStorage storage(db(), QStringLiteral("k"));
    storage.messagesDao.saveAllMessages({
        message(1, Json(1767225600)),                 // 2026-01-01T00:00:00Z
        message(2, Json("2026-01-01T00:00:09Z")),     // +9 s
        message(3, Json(1767225605)),                 // +5 s
        message(4, Json("2026-01-01T00:00:10.500Z")), // +10.5 s: greatest
        message(5, Json("garbage")),                  // unreadable: oldest
        message(6, Json("2026-01-01T00:00:01Z")),     // +1 s; as text it would sort after "1767225605"
    });
    // Seconds after midnight are 10.5 for id 4, then 9, 5, 1 and 0 for ids 2, 3, 6 and 1. Id 5 has
    // no readable time and comes last.
    std::vector<qint64> ids;
    for (const auto& m : storage.messagesDao.getMessages())
        ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<qint64>{4, 2, 3, 6, 1, 5}));
}

// Two clients share one file so that each clear can also be checked for what it leaves alone in
// the other client.
TEST_F(LocalStorageTest, ClearKeepsUserAndContactClearAllRemovesThem) {
    LocalStorage storage(db(), QStringLiteral("k"));
    LocalStorage other(db(), QStringLiteral("other"));
    ChatwootUser user;
    user.identifier = QStringLiteral("u");
    // Both clients save the same user identifier, while the storage's address in the source id
    // keeps their contacts apart. Conversation and message ids differ as well, so neither client
    // overwrites the other's rows.
    for (auto* s : {&storage, &other}) {
        s->userDao.saveUser(user);
        s->contactDao.saveContact(
            ChatwootContact{1, QStringLiteral("src-") + QString::number(quintptr(s)), {}, {}, {}});
        ChatwootConversation c;
        c.id = s == &storage ? 1 : 2;
        s->conversationDao.saveConversation(c);
        s->messagesDao.saveMessage(message(s == &storage ? 10 : 20, Json(1)));
    }
    // The lighter clear drops the conversation and the messages but keeps who the client is;
    // clearAll() below removes the user and contact too.
    storage.clear();
    EXPECT_FALSE(storage.conversationDao.getConversation());
    EXPECT_TRUE(storage.messagesDao.getMessages().empty());
    EXPECT_TRUE(storage.userDao.getUser());
    EXPECT_TRUE(storage.contactDao.getContact());
    storage.clearAll();
    EXPECT_FALSE(storage.userDao.getUser());
    EXPECT_FALSE(storage.contactDao.getContact());
    // Checked after both clears, so neither may have reached the other client's conversation or
    // message.
    EXPECT_TRUE(other.conversationDao.getConversation());
    EXPECT_EQ(other.messagesDao.getMessages().size(), 1u);
}

TEST_F(LocalStorageTest, ForgettingAnIdentityKeepsItsMessagesAndTouchesNoOtherClient) {
    // A client key is base URL, identifier and inbox token joined by "|||". Each key in theirs
    // differs from this one in a single part, and the one ending in inbox2 even begins with the
    // whole of it, so matching by prefix would forget too much.
    const QStringList ours{QStringLiteral("https://chat|||a@x|||inbox")};
    const QStringList theirs{QStringLiteral("https://chat|||guest-1|||inbox"),
                             QStringLiteral("https://chat|||a@x|||inbox2"),
                             QStringLiteral("https://other|||a@x|||inbox")};
    qint64 id = 1;
    for (const auto& key : ours + theirs) {
        LocalStorage s(db(), key);
        ChatwootUser user;
        // The running id is appended to the identifier, giving a@x1, guest-12, a@x3 and a@x4, so
        // no two clients share a user row and a removal can be seen for one client alone.
        user.identifier = key.section(QStringLiteral("|||"), 1, 1) + QString::number(id);
        s.userDao.saveUser(user);
        s.contactDao.saveContact(ChatwootContact{id, QStringLiteral("src-%1").arg(id), {}, {}, {}});
        ChatwootConversation c;
        c.id = id;
        s.conversationDao.saveConversation(c);
        s.messagesDao.saveMessage(message(id, Json(id)));
        ++id;
    }
    LocalStorage::forgetIdentity(*db(), ours.front());
    for (const auto& key : ours) {
        LocalStorage s(db(), key);
        EXPECT_FALSE(s.userDao.getUser()) << key.toStdString();
        EXPECT_FALSE(s.contactDao.getContact()) << key.toStdString();
        EXPECT_FALSE(s.conversationDao.getConversation()) << key.toStdString();
        // The user, contact and conversation are gone, yet a storage opened later under the same
        // key still finds its message.
        EXPECT_EQ(s.messagesDao.getMessages().size(), 1u) << key.toStdString();
    }
    for (const auto& key : theirs) {
        LocalStorage s(db(), key);
        EXPECT_TRUE(s.userDao.getUser()) << key.toStdString();
        EXPECT_TRUE(s.contactDao.getContact()) << key.toStdString();
        EXPECT_TRUE(s.conversationDao.getConversation()) << key.toStdString();
        EXPECT_EQ(s.messagesDao.getMessages().size(), 1u) << key.toStdString();
    }
}

// A guest's identifier carries a time in milliseconds. A guest counts as idle when both that time
// and its newest message lie further back than the retention; an identifier without a readable
// time is kept.
TEST_F(LocalStorageTest, GuestsIdleForLongerThanTheRetentionArePrunedWithTheirRows) {
    constexpr qint64 kDay = 24LL * 3600 * 1000;
    const qint64 now = 1800000000000LL;
    struct Client {
        QString identifier;
        std::optional<qint64> newestMessageMs;
        bool kept;
    };
    // With 30 days of retention and identifiers 40 days old, no message or one from 31 days ago
    // means removal, while one from 2 days ago saves the guest. The added 1 and 2 ms only keep the
    // identifiers distinct.
    const std::vector<Client> clients{
        {QStringLiteral("guest-%1").arg(now - 40 * kDay), std::nullopt, false},
        {QStringLiteral("guest-%1").arg(now - 40 * kDay + 1), now - 31 * kDay, false},
        {QStringLiteral("guest-%1").arg(now - 40 * kDay + 2), now - 2 * kDay, true}, // spoke lately
        {QStringLiteral("guest-%1").arg(now - 5 * kDay), std::nullopt, true},
        {QStringLiteral("guest-notanumber"), std::nullopt, true},
        {QStringLiteral("account@x.test"), now - 400 * kDay, true}, // an account is never pruned
    };
    qint64 id = 1;
    for (const auto& c : clients) {
        // The id in the inbox part makes each key unique, and the checking loop rebuilds the same
        // keys by counting from 1 again.
        LocalStorage s(db(), QStringLiteral("https://chat|||%1|||inbox%2").arg(c.identifier).arg(id));
        ChatwootUser user;
        user.identifier = c.identifier;
        s.userDao.saveUser(user);
        s.contactDao.saveContact(ChatwootContact{id, QStringLiteral("src-%1").arg(id), {}, {}, {}});
        if (c.newestMessageMs) {
            // created_at is in seconds, hence the division by 1000. This message is a day (86400
            // s) older than the next one, so each client that has messages has two.
            s.messagesDao.saveMessage(message(id * 10, Json(*c.newestMessageMs / 1000 - 86400)));
            s.messagesDao.saveMessage(message(id * 10 + 1, Json(*c.newestMessageMs / 1000)));
        }
        ++id;
    }
    // The return value is the number of guests removed, here the first two clients.
    EXPECT_EQ(LocalStorage::pruneGuests(db(), now, std::chrono::hours(24 * 30)), 2);
    id = 1;
    for (const auto& c : clients) {
        const LocalStorage s(db(), QStringLiteral("https://chat|||%1|||inbox%2").arg(c.identifier).arg(id));
        SCOPED_TRACE(c.identifier.toStdString() + " #" + std::to_string(id));
        EXPECT_EQ(s.contactDao.getContact().has_value(), c.kept);
        // Pruning takes the messages as well, unlike forgetIdentity(), so a removed guest must
        // show none even though two were saved.
        EXPECT_EQ(s.messagesDao.getMessages().size(), c.kept && c.newestMessageMs ? 2u : 0u);
        ++id;
    }
    // A second run at the same time finds nothing left to remove, so pruning can be repeated
    // without harm to the guests that were kept.
    EXPECT_EQ(LocalStorage::pruneGuests(db(), now, std::chrono::hours(24 * 30)), 0);
}

} // namespace
} // namespace solvane::chat
