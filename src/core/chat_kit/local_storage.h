#pragma once

// The kit's local store: user, contact, conversation and messages of each client instance key, in named
// boxes of the ChatBoxDatabase (box names verbatim as below). Reading a client's item looks up its key in the
// mapping box, then the item. Saving a user, contact or conversation writes the mapping first, then the item;
// saving a message writes the item first, then its mapping.

#include "chat_kit/chat_box_database.h"
#include "chat_kit/chatwoot_records.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace solvane::chat {

namespace boxes {
inline const QString kUsers = QStringLiteral("ChatwootUserBoxNames.USERS");
inline const QString kClientInstanceToUser = QStringLiteral("ChatwootUserBoxNames.CLIENT_INSTANCE_TO_USER");
inline const QString kContacts = QStringLiteral("ChatwootContactBoxNames.CONTACTS");
inline const QString kClientInstanceToContacts =
    QStringLiteral("ChatwootContactBoxNames.CLIENT_INSTANCE_TO_CONTACTS");
inline const QString kConversations = QStringLiteral("ChatwootConversationBoxNames.CONVERSATIONS");
inline const QString kClientInstanceToConversations =
    QStringLiteral("ChatwootConversationBoxNames.CLIENT_INSTANCE_TO_CONVERSATIONS");
inline const QString kMessages = QStringLiteral("ChatwootMessagesBoxNames.MESSAGES");
inline const QString kMessagesToClientInstanceKey =
    QStringLiteral("ChatwootMessagesBoxNames.MESSAGES_TO_CLIENT_INSTANCE_KEY");
} // namespace boxes

class ChatwootUserDao {
public:
    ChatwootUserDao(std::shared_ptr<ChatBoxDatabase> db, QString clientKey);
    std::optional<ChatwootUser> getUser() const;
    void saveUser(const ChatwootUser& user);
    void deleteUser();

private:
    std::shared_ptr<ChatBoxDatabase> db_;
    QString clientKey_;
};

class ChatwootContactDao {
public:
    ChatwootContactDao(std::shared_ptr<ChatBoxDatabase> db, QString clientKey);
    std::optional<ChatwootContact> getContact() const;
    void saveContact(const ChatwootContact& contact);
    void deleteContact();

private:
    std::shared_ptr<ChatBoxDatabase> db_;
    QString clientKey_;
};

class ChatwootConversationDao {
public:
    ChatwootConversationDao(std::shared_ptr<ChatBoxDatabase> db, QString clientKey);
    std::optional<ChatwootConversation> getConversation() const;
    void saveConversation(const ChatwootConversation& conversation);
    void deleteConversation();

private:
    std::shared_ptr<ChatBoxDatabase> db_;
    QString clientKey_;
};

class ChatwootMessagesDao {
public:
    ChatwootMessagesDao(std::shared_ptr<ChatBoxDatabase> db, QString clientKey);
    void saveMessage(const ChatwootMessage& message);
    void saveAllMessages(const std::vector<ChatwootMessage>& messages);
    std::optional<ChatwootMessage> getMessage(qint64 id) const;
    // This client's messages by creation time, newest first (ties: greater id first); a message whose time
    // cannot be read counts as oldest. `window` pages by id (the server's ids grow with time): the messages
    // below an id, the greatest `limit` of them.
    std::vector<ChatwootMessage> getMessages(ChatBoxDatabase::KeyWindow window = {}) const;
    // The greatest id among this client's messages; none when it has none.
    std::optional<qint64> newestId() const;
    void clear();

private:
    std::shared_ptr<ChatBoxDatabase> db_;
    QString clientKey_;
};

class LocalStorage {
public:
    LocalStorage(std::shared_ptr<ChatBoxDatabase> db, const QString& clientKey);

    ChatwootUserDao userDao;
    ChatwootContactDao contactDao;
    ChatwootConversationDao conversationDao;
    ChatwootMessagesDao messagesDao;

    // The client's conversation and messages (one commit); user and contact stay.
    void clear();
    // Conversation, messages, user and contact of the client, in one commit.
    void clearAll();
    // The user, contact and conversation stored for one client instance key, so that the next client starts a
    // new contact and conversation; its messages stay.
    static void forgetIdentity(ChatBoxDatabase& db, const QString& clientInstanceKey);
    // Removes every guest client (identifier "guest-{ms}") whose last activity (its creation, its newest
    // message) is older than `maxIdle` before `nowMs`: user, contact, conversation and messages, each guest
    // in one commit. Returns how many were removed.
    static int pruneGuests(const std::shared_ptr<ChatBoxDatabase>& db, qint64 nowMs,
                           std::chrono::milliseconds maxIdle);

private:
    std::shared_ptr<ChatBoxDatabase> db_;
};

} // namespace solvane::chat
