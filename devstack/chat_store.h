#pragma once

// Inboxes, contacts, conversations and messages of the devstack's support-chat server, kept in SQLite in the
// state folder. A contact is known in paths by its source id and on the event socket by its pubsub token;
// a conversation by its display id (unique per inbox).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace solvane::devstack {

// One contact inbox: the tie of a person to an inbox, with its own source id and pubsub token (a person who
// starts again from another device gets another). Conversations belong to it.
struct ChatContact {
    long long id = 0; // the contact inbox
    long long inboxId = 0;
    std::string sourceId;
    std::string pubsubToken;
    std::string identifier;
    std::string name;
    std::string email;
    std::string customAttributes = "{}"; // JSON object text
    long long personId = 0;              // the contact, shared by its contact inboxes
};

struct ChatConversation {
    long long id = 0; // display id
    long long inboxId = 0;
    long long contactId = 0;
    std::string status = "open";
};

struct ChatMessage {
    long long id = 0;
    long long conversationId = 0; // display id
    std::string content;
    int messageType = 0;     // 0 the contact's, 1 the agent's, 2 activity
    long long createdAt = 0; // Unix seconds
    std::string fileType;    // the attachment's file type ("image", "file", …); empty without one
};

class ChatStore {
public:
    explicit ChatStore(const std::filesystem::path& file);
    ~ChatStore();
    ChatStore(const ChatStore&) = delete;
    ChatStore& operator=(const ChatStore&) = delete;

    // The inbox with this public token, created when missing.
    long long ensureInbox(const std::string& token);
    std::optional<long long> inboxByToken(const std::string& token);

    // A new contact inbox: of a new contact, or of `personId`'s when given.
    ChatContact createContact(long long inboxId, const std::string& identifier, const std::string& name,
                              const std::string& email, const std::string& customAttributes,
                              std::optional<long long> personId = std::nullopt);
    std::optional<ChatContact> contactBySource(long long inboxId, const std::string& sourceId);
    std::optional<ChatContact> contactByIdentifier(long long inboxId, const std::string& identifier);
    std::optional<ChatContact> contactByPubsub(const std::string& pubsubToken);
    std::optional<ChatContact> contactById(long long id);
    void updateContact(const ChatContact& contact);
    // Deletes the contact with its conversations and messages; false when there is none.
    bool deleteContact(long long inboxId, const std::string& sourceId);

    ChatConversation createConversation(long long inboxId, long long contactId);
    std::optional<ChatConversation> conversation(long long inboxId, long long displayId);
    std::vector<ChatConversation> conversationsOf(long long contactId);
    // Every conversation, newest first (for the agent console).
    std::vector<ChatConversation> allConversations();
    void setStatus(long long inboxId, long long displayId, const std::string& status);

    ChatMessage addMessage(long long inboxId, long long displayId, const std::string& content,
                           int messageType, const std::string& fileType = {});
    // Which messages of a conversation a listing returns.
    struct MessageWindow {
        std::optional<long long> before; // only ids below this one
        std::optional<long long> after;  // only ids above this one: the earliest of them, not the latest
        int limit = 20;
    };
    // Up to `window.limit` messages of a conversation, oldest first: the latest ones, or with `after` the
    // earliest after it.
    std::vector<ChatMessage> messages(long long inboxId, long long displayId, const MessageWindow& window);
    std::vector<ChatMessage> latestMessages(long long inboxId, long long displayId, int limit) {
        return messages(inboxId, displayId, MessageWindow{std::nullopt, std::nullopt, limit});
    }

private:
    sqlite3* db_ = nullptr;
};

} // namespace solvane::devstack
