/*
 * Keeps one client's user, contact, conversation and messages as JSON text in named boxes, and
 * clears or prunes them. The first three are reached in two steps, from the client key to an item
 * key and from there to the item. Messages are mapped the other way, from message id to client
 * key, so one client can own many. The DAOs inside a LocalStorage share one database and one
 * client key, and the compound clears run their steps inside inTransaction. Pruning works across
 * clients and builds a LocalStorage for each guest key it examines.
 */
#include "chat_kit/local_storage.h"

#include "utils/peer_json.h"

#include <algorithm>
#include <limits>
#include <set>

namespace solvane::chat {
namespace {

QString dump(const Json& json) {
    return QString::fromStdString(json.dump());
}

// Absent text, text that does not parse and JSON that is not an object all end as nullopt, so the
// fromJson calls below are handed objects only.
std::optional<Json> parse(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    Json json = parsePeerJson(*text);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    return json;
}

// The item a client's mapping entry points at; none when the mapping box is empty or holds no entry.
std::optional<Json> mappedItem(const ChatBoxDatabase& db, const QString& mappingBox, const QString& itemBox,
                               const QString& clientKey) {
    if (db.isEmpty(mappingBox))
        return std::nullopt;
    const auto itemKey = db.get(mappingBox, clientKey);
    if (!itemKey)
        return std::nullopt;
    return parse(db.get(itemBox, *itemKey));
}

// The item's key is known only through the mapping entry, so the item is removed first; with the
// mapping gone, nothing would lead to it any more.
void removeMapped(ChatBoxDatabase& db, const QString& mappingBox, const QString& itemBox,
                  const QString& clientKey) {
    if (const auto itemKey = db.get(mappingBox, clientKey))
        db.remove(itemBox, *itemKey);
    db.remove(mappingBox, clientKey);
}

} // namespace

ChatwootUserDao::ChatwootUserDao(std::shared_ptr<ChatBoxDatabase> db, QString clientKey)
    : db_(std::move(db)), clientKey_(std::move(clientKey)) {}

std::optional<ChatwootUser> ChatwootUserDao::getUser() const {
    const auto json = mappedItem(*db_, boxes::kClientInstanceToUser, boxes::kUsers, clientKey_);
    return json ? std::optional(ChatwootUser::fromJson(*json)) : std::nullopt;
}

void ChatwootUserDao::saveUser(const ChatwootUser& user) {
    // A user without an identifier is stored under the literal key "null", which gives the mapping
    // something to point at.
    const QString key = user.identifier.value_or(QStringLiteral("null"));
    db_->put(boxes::kClientInstanceToUser, clientKey_, key);
    db_->put(boxes::kUsers, key, dump(user.toJson()));
}

void ChatwootUserDao::deleteUser() {
    removeMapped(*db_, boxes::kClientInstanceToUser, boxes::kUsers, clientKey_);
}

ChatwootContactDao::ChatwootContactDao(std::shared_ptr<ChatBoxDatabase> db, QString clientKey)
    : db_(std::move(db)), clientKey_(std::move(clientKey)) {}

std::optional<ChatwootContact> ChatwootContactDao::getContact() const {
    const auto json = mappedItem(*db_, boxes::kClientInstanceToContacts, boxes::kContacts, clientKey_);
    return json ? std::optional(ChatwootContact::fromJson(*json)) : std::nullopt;
}

void ChatwootContactDao::saveContact(const ChatwootContact& contact) {
    db_->put(boxes::kClientInstanceToContacts, clientKey_, contact.sourceId);
    db_->put(boxes::kContacts, contact.sourceId, dump(contact.toJson()));
}

void ChatwootContactDao::deleteContact() {
    removeMapped(*db_, boxes::kClientInstanceToContacts, boxes::kContacts, clientKey_);
}

ChatwootConversationDao::ChatwootConversationDao(std::shared_ptr<ChatBoxDatabase> db, QString clientKey)
    : db_(std::move(db)), clientKey_(std::move(clientKey)) {}

std::optional<ChatwootConversation> ChatwootConversationDao::getConversation() const {
    if (db_->isEmpty(boxes::kClientInstanceToConversations))
        return std::nullopt;
    const auto idText = db_->get(boxes::kClientInstanceToConversations, clientKey_);
    // Stays false when there is no mapping entry, so the one test below covers both a missing id
    // and one that is not a number.
    bool ok = false;
    const qint64 id = idText ? idText->toLongLong(&ok) : 0;
    if (!ok)
        return std::nullopt;
    const auto json = parse(db_->get(boxes::kConversations, QString::number(id)));
    return json ? std::optional(ChatwootConversation::fromJson(*json)) : std::nullopt;
}

void ChatwootConversationDao::saveConversation(const ChatwootConversation& conversation) {
    const QString key = QString::number(conversation.id);
    db_->put(boxes::kClientInstanceToConversations, clientKey_, key);
    db_->put(boxes::kConversations, key, dump(conversation.toJson()));
}

void ChatwootConversationDao::deleteConversation() {
    removeMapped(*db_, boxes::kClientInstanceToConversations, boxes::kConversations, clientKey_);
}

ChatwootMessagesDao::ChatwootMessagesDao(std::shared_ptr<ChatBoxDatabase> db, QString clientKey)
    : db_(std::move(db)), clientKey_(std::move(clientKey)) {}

void ChatwootMessagesDao::saveMessage(const ChatwootMessage& message) {
    const QString key = QString::number(message.id);
    db_->put(boxes::kMessages, key, dump(message.toJson()));
    db_->put(boxes::kMessagesToClientInstanceKey, key, clientKey_);
}

// Writes the whole batch in one transaction instead of one for each message.
void ChatwootMessagesDao::saveAllMessages(const std::vector<ChatwootMessage>& messages) {
    db_->inTransaction([&] {
        for (const auto& m : messages)
            saveMessage(m);
    });
}

std::optional<ChatwootMessage> ChatwootMessagesDao::getMessage(qint64 id) const {
    const auto json = parse(db_->get(boxes::kMessages, QString::number(id)));
    return json ? std::optional(ChatwootMessage::fromJson(*json)) : std::nullopt;
}

// Keys are text, so they are compared as numbers: as text "9" would beat "10". A key that is not a
// number is passed over.
std::optional<qint64> ChatwootMessagesDao::newestId() const {
    std::optional<qint64> newest;
    for (const QString& key : db_->keysWithValue(boxes::kMessagesToClientInstanceKey, clientKey_)) {
        bool ok = false;
        const qint64 id = key.toLongLong(&ok);
        if (ok && (!newest || id > *newest))
            newest = id;
    }
    return newest;
}

std::vector<ChatwootMessage> ChatwootMessagesDao::getMessages(ChatBoxDatabase::KeyWindow window) const {
    // Each message's time is read once, not at every comparison of the sort.
    std::vector<std::pair<qint64, ChatwootMessage>> timed;
    for (const auto& text :
         db_->itemsMappedTo(boxes::kMessages, boxes::kMessagesToClientInstanceKey, clientKey_, window)) {
        if (const auto json = parse(text)) {
            ChatwootMessage message = ChatwootMessage::fromJson(*json);
            // The lowest possible time puts a message without a readable time at the end of the
            // descending sort.
            const qint64 ms = message.createdAtMs().value_or(std::numeric_limits<qint64>::min());
            timed.emplace_back(ms, std::move(message));
        }
    }
    // Times 5, 7, 7 with ids 1, 2, 3 come out as ids 3, 2, 1. Comparing ids on equal times keeps
    // the order the same from call to call.
    std::sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second.id > b.second.id;
    });
    std::vector<ChatwootMessage> out;
    out.reserve(timed.size());
    for (auto& [ms, message] : timed)
        out.push_back(std::move(message));
    return out;
}

// Removes each message together with its mapping entry, for the ids mapped to this client only.
void ChatwootMessagesDao::clear() {
    db_->inTransaction([&] {
        for (const auto& key : db_->keysWithValue(boxes::kMessagesToClientInstanceKey, clientKey_)) {
            db_->remove(boxes::kMessages, key);
            db_->remove(boxes::kMessagesToClientInstanceKey, key);
        }
    });
}

// Members are initialised in declaration order and db_ is declared last, so the DAOs copy the
// pointer before it is moved away. Declaring db_ ahead of them would hand them a null pointer.
LocalStorage::LocalStorage(std::shared_ptr<ChatBoxDatabase> db, const QString& clientKey)
    : userDao(db, clientKey), contactDao(db, clientKey), conversationDao(db, clientKey),
      messagesDao(db, clientKey), db_(std::move(db)) {}

void LocalStorage::clear() {
    db_->inTransaction([&] {
        conversationDao.deleteConversation();
        messagesDao.clear();
    });
}

// Calls clear(), which opens a transaction of its own, so this relies on inTransaction accepting
// nested calls.
void LocalStorage::clearAll() {
    db_->inTransaction([&] {
        clear();
        userDao.deleteUser();
        contactDao.deleteContact();
    });
}

void LocalStorage::forgetIdentity(ChatBoxDatabase& db, const QString& clientInstanceKey) {
    db.inTransaction([&] {
        for (const auto& [box, itemBox] :
             {std::pair{boxes::kClientInstanceToUser, boxes::kUsers},
              std::pair{boxes::kClientInstanceToContacts, boxes::kContacts},
              std::pair{boxes::kClientInstanceToConversations, boxes::kConversations}}) {
            for (const auto& [clientKey, itemKey] : db.entries(box)) {
                if (clientKey != clientInstanceKey)
                    continue;
                db.remove(itemBox, itemKey);
                db.remove(box, clientKey);
            }
        }
    });
}

// Gathers the candidate keys from the three identity mappings and from the message mapping. The
// last is needed because forgetIdentity leaves messages behind, and a guest with nothing else
// would otherwise be missed.
int LocalStorage::pruneGuests(const std::shared_ptr<ChatBoxDatabase>& db, qint64 nowMs,
                              std::chrono::milliseconds maxIdle) {
    std::set<QString> keys;
    for (const QString& box : {boxes::kClientInstanceToUser, boxes::kClientInstanceToContacts,
                               boxes::kClientInstanceToConversations})
        for (const auto& [clientKey, itemKey] : db->entries(box))
            keys.insert(clientKey);
    for (const auto& [messageKey, clientKey] : db->entries(boxes::kMessagesToClientInstanceKey))
        keys.insert(clientKey);
    int pruned = 0;
    for (const QString& key : keys) {
        // The identifier is the second field of the key: "a|||guest-1700000000000|||b" gives
        // "guest-1700000000000", and mid(6) leaves the creation time in milliseconds. A key
        // without that field, or with something other than a number after the prefix, is kept.
        const QString identifier = key.section(QStringLiteral("|||"), 1, 1);
        if (!identifier.startsWith(QLatin1String("guest-")))
            continue;
        bool ok = false;
        qint64 lastActive = identifier.mid(6).toLongLong(&ok);
        if (!ok)
            continue;
        LocalStorage storage(db, key);
        // The list is newest first, so its front holds the latest readable time. If even that one
        // has no time, the creation time stands.
        const auto messages = storage.messagesDao.getMessages();
        if (!messages.empty())
            lastActive = std::max(lastActive, messages.front().createdAtMs().value_or(lastActive));
        // A guest exactly at the limit stays: with nowMs 5000 and maxIdle 1000, activity at 4000
        // is kept and at 3999 is pruned. A time in the future gives a negative difference and is
        // kept too.
        if (nowMs - lastActive <= maxIdle.count())
            continue;
        db->inTransaction([&] {
            forgetIdentity(*db, key);
            storage.messagesDao.clear();
        });
        ++pruned;
    }
    return pruned;
}

} // namespace solvane::chat
