/*
 * Keeps inboxes, contacts, conversations and messages in one SQLite database and turns rows into
 * plain structs. A contacts row ties a person to an inbox; rows with the same person id share
 * name, e-mail and attributes. Conversations are keyed by inbox and a display id counted within
 * it, messages refer to that pair, and deleting a contact cascades down to its messages. The
 * methods share one connection, and several read its last row id or change count right after a
 * statement, so calls must not interleave.
 */
#include "devstack/chat_store.h"

#include "common/sqlite_statement.h"
#include "devstack/account_service.h"
#include "devstack/devstack_secrets.h"

#include <limits>
#include <stdexcept>

namespace solvane::devstack {

using db::SqliteStatement;
namespace {

// Reads by position, so it depends on the column order of kContactColumns. The statement must be
// standing on a row.
ChatContact readContact(const SqliteStatement& s) {
    return ChatContact{s.integer(0), s.integer(1), s.text(2), s.text(3),   s.text(4),
                       s.text(5),    s.text(6),    s.text(7), s.integer(8)};
}

// Expects display_id first: the id of a ChatConversation is its number within the inbox, not a
// global one.
ChatConversation readConversation(const SqliteStatement& s) {
    return ChatConversation{s.integer(0), s.integer(1), s.integer(2), s.text(3)};
}

// A contact's source id in the UUID text form the real server uses.
std::string newSourceId() {
    std::string hex = randomHex(16);
    // Index 12 opens the third group, where a UUID carries its version. With 32 digits the cuts at
    // 8, 12, 16 and 20 give groups of 8-4-4-4-12.
    hex[12] = '4';
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

// Ends in a space so that callers can append their WHERE. A row without a person_id counts as its
// own person, which is why the COALESCE stands in for the plain column.
constexpr const char* kContactColumns =
    "SELECT id, inbox_id, source_id, pubsub_token, identifier, name, email, custom_attributes,"
    " COALESCE(person_id, id) FROM contacts ";

} // namespace

ChatStore::ChatStore(const std::filesystem::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and the error text belongs to
        // it, so the text is copied before the close. The destructor does not run after a throwing
        // constructor, so the handle has to be closed here.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("cannot open chat store: " + message);
    }
    // Waits up to five seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    db::execute(db_, "PRAGMA journal_mode=WAL");
    // SQLite leaves foreign keys off by default and the setting is per connection; without it the
    // cascades below would do nothing.
    db::execute(db_, "PRAGMA foreign_keys=ON");
    // Ids are never reused, not even after a contact and its conversations are deleted.
    db::execute(
        db_,
        "CREATE TABLE IF NOT EXISTS inboxes(id INTEGER PRIMARY KEY AUTOINCREMENT, token TEXT UNIQUE NOT NULL,"
        " last_display_id INTEGER NOT NULL DEFAULT 0)");
    // source_id and pubsub_token are unique across all inboxes. identifier is not, because a
    // person who comes back gets another row with the same one. person_id is added further down,
    // for new databases as well.
    db::execute(
        db_,
        "CREATE TABLE IF NOT EXISTS contacts(id INTEGER PRIMARY KEY AUTOINCREMENT, inbox_id INTEGER NOT NULL,"
        " source_id TEXT UNIQUE NOT NULL, pubsub_token TEXT UNIQUE NOT NULL, identifier TEXT NOT NULL,"
        " name TEXT NOT NULL, email TEXT NOT NULL, custom_attributes TEXT NOT NULL)");
    db::execute(
        db_,
        "CREATE TABLE IF NOT EXISTS conversations(inbox_id INTEGER NOT NULL, display_id INTEGER NOT NULL,"
        " contact_id INTEGER NOT NULL REFERENCES contacts(id) ON DELETE CASCADE, status TEXT NOT NULL,"
        " PRIMARY KEY(inbox_id, display_id))");
    // conversation_id holds the display id, which identifies a conversation only together with
    // inbox_id, hence the two-column foreign key.
    db::execute(
        db_,
        "CREATE TABLE IF NOT EXISTS messages(id INTEGER PRIMARY KEY AUTOINCREMENT, inbox_id INTEGER NOT NULL,"
        " conversation_id INTEGER NOT NULL, content TEXT NOT NULL, message_type INTEGER NOT NULL,"
        " created_at INTEGER NOT NULL, file_type TEXT NOT NULL DEFAULT '', FOREIGN KEY(inbox_id, "
        "conversation_id)"
        " REFERENCES conversations(inbox_id, display_id) ON DELETE CASCADE)");
    // A state folder from before contact inboxes: each contact is its own person.
    bool hasPerson = false;
    // Column 1 of table_info is the column name. Existing rows keep a null person_id after the
    // change, which the COALESCE in the queries covers.
    for (SqliteStatement s(db_, "PRAGMA table_info(contacts)"); s.step();)
        hasPerson = hasPerson || s.text(1) == "person_id";
    if (!hasPerson)
        db::execute(db_, "ALTER TABLE contacts ADD COLUMN person_id INTEGER");
    // A state folder from before attachments gets the column.
    bool hasFileType = false;
    for (SqliteStatement s(db_, "PRAGMA table_info(messages)"); s.step();)
        hasFileType = hasFileType || s.text(1) == "file_type";
    // SQLite adds a NOT NULL column to an existing table only with a non-null default.
    if (!hasFileType)
        db::execute(db_, "ALTER TABLE messages ADD COLUMN file_type TEXT NOT NULL DEFAULT ''");
}

ChatStore::~ChatStore() {
    sqlite3_close(db_);
}

// Looks before inserting, so a token keeps its inbox id, and with it its contacts, across
// restarts.
long long ChatStore::ensureInbox(const std::string& token) {
    if (const auto id = inboxByToken(token))
        return *id;
    SqliteStatement(db_, "INSERT INTO inboxes(token) VALUES(?)").bind(1, token).step();
    return sqlite3_last_insert_rowid(db_);
}

std::optional<long long> ChatStore::inboxByToken(const std::string& token) {
    SqliteStatement s(db_, "SELECT id FROM inboxes WHERE token = ?");
    s.bind(1, token);
    if (!s.step())
        return std::nullopt;
    return s.integer(0);
}

// Adds a new row on each call, with fresh source id and pubsub token. Without a personId the
// column stays null and the row is its own person: row 7 reports person 7, and a later row 9
// created with personId 7 reports 7 too.
ChatContact ChatStore::createContact(long long inboxId, const std::string& identifier,
                                     const std::string& name, const std::string& email,
                                     const std::string& customAttributes, std::optional<long long> personId) {
    ChatContact c{
        0, inboxId, newSourceId(), randomAlphanumeric(24), identifier, name, email, customAttributes, 0};
    SqliteStatement insert(db_,
                           "INSERT INTO contacts(inbox_id, source_id, pubsub_token, identifier, name, email,"
                           " custom_attributes, person_id) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, inboxId)
        .bind(2, c.sourceId)
        .bind(3, c.pubsubToken)
        .bind(4, identifier)
        .bind(5, name)
        .bind(6, email)
        .bind(7, customAttributes);
    if (personId)
        insert.bind(8, *personId);
    else
        insert.bindNull(8);
    insert.step();
    // The row id is known only after the insert and must be read before anything else inserts on
    // this connection. It also serves as the person id when none was given.
    c.id = sqlite3_last_insert_rowid(db_);
    c.personId = personId.value_or(c.id);
    return c;
}

std::optional<ChatContact> ChatStore::contactBySource(long long inboxId, const std::string& sourceId) {
    SqliteStatement s(db_, (std::string(kContactColumns) + "WHERE inbox_id = ? AND source_id = ?").c_str());
    s.bind(1, inboxId).bind(2, sourceId);
    return s.step() ? std::optional(readContact(s)) : std::nullopt;
}

// Several rows can carry the same identifier, so the newest one is returned.
std::optional<ChatContact> ChatStore::contactByIdentifier(long long inboxId, const std::string& identifier) {
    SqliteStatement s(db_,
                      (std::string(kContactColumns) + "WHERE inbox_id = ? AND identifier = ? ORDER BY id "
                                                      "DESC LIMIT 1")
                          .c_str());
    s.bind(1, inboxId).bind(2, identifier);
    return s.step() ? std::optional(readContact(s)) : std::nullopt;
}

std::optional<ChatContact> ChatStore::contactByPubsub(const std::string& pubsubToken) {
    SqliteStatement s(db_, (std::string(kContactColumns) + "WHERE pubsub_token = ?").c_str());
    s.bind(1, pubsubToken);
    return s.step() ? std::optional(readContact(s)) : std::nullopt;
}

// Takes the id of the row, not the person id that contactJson() shows to clients.
std::optional<ChatContact> ChatStore::contactById(long long id) {
    SqliteStatement s(db_, (std::string(kContactColumns) + "WHERE id = ?").c_str());
    s.bind(1, id);
    return s.step() ? std::optional(readContact(s)) : std::nullopt;
}

// Matches on personId, so c.id plays no part: with person 7, both row 7 (null person_id) and row 9
// (person_id 7) are changed. Identifier, source id and token are not written.
void ChatStore::updateContact(const ChatContact& c) {
    // Name, e-mail and attributes are the person's: every contact inbox of it takes them.
    SqliteStatement(db_, "UPDATE contacts SET name = ?, email = ?, custom_attributes = ?"
                         " WHERE COALESCE(person_id, id) = ?")
        .bind(1, c.name)
        .bind(2, c.email)
        .bind(3, c.customAttributes)
        .bind(4, c.personId)
        .step();
}

// Removes this one row with its conversations and messages; other rows of the same person stay.
// Their person_id may then name a deleted row, which cannot come to mean someone else because ids
// are not reused.
bool ChatStore::deleteContact(long long inboxId, const std::string& sourceId) {
    SqliteStatement(db_, "DELETE FROM contacts WHERE inbox_id = ? AND source_id = ?")
        .bind(1, inboxId)
        .bind(2, sourceId)
        .step();
    // Counts only rows deleted directly, not those removed by the cascade, so it tells whether the
    // contact itself existed.
    return sqlite3_changes(db_) > 0;
}

// The inbox must exist, since its row holds the counter. Counting there rather than taking the
// highest display_id keeps numbers from coming back after a delete: the first conversation is 1,
// and after 5 is deleted the next is still 6.
ChatConversation ChatStore::createConversation(long long inboxId, long long contactId) {
    SqliteStatement(db_, "UPDATE inboxes SET last_display_id = last_display_id + 1 WHERE id = ?")
        .bind(1, inboxId)
        .step();
    SqliteStatement next(db_, "SELECT last_display_id FROM inboxes WHERE id = ?");
    next.bind(1, inboxId).step();
    const ChatConversation c{next.integer(0), inboxId, contactId, "open"};
    SqliteStatement(db_,
                    "INSERT INTO conversations(inbox_id, display_id, contact_id, status) VALUES(?, ?, ?, ?)")
        .bind(1, inboxId)
        .bind(2, c.id)
        .bind(3, contactId)
        .bind(4, c.status)
        .step();
    return c;
}

std::optional<ChatConversation> ChatStore::conversation(long long inboxId, long long displayId) {
    SqliteStatement s(db_, "SELECT display_id, inbox_id, contact_id, status FROM conversations"
                           " WHERE inbox_id = ? AND display_id = ?");
    s.bind(1, inboxId).bind(2, displayId);
    return s.step() ? std::optional(readConversation(s)) : std::nullopt;
}

std::vector<ChatConversation> ChatStore::conversationsOf(long long contactId) {
    SqliteStatement s(db_, "SELECT display_id, inbox_id, contact_id, status FROM conversations"
                           " WHERE contact_id = ? ORDER BY display_id");
    s.bind(1, contactId);
    std::vector<ChatConversation> out;
    while (s.step())
        out.push_back(readConversation(s));
    return out;
}

// Covers all inboxes, the newest conversation of each first, whereas conversationsOf() lists the
// oldest first.
std::vector<ChatConversation> ChatStore::allConversations() {
    SqliteStatement s(db_, "SELECT display_id, inbox_id, contact_id, status FROM conversations"
                           " ORDER BY inbox_id, display_id DESC");
    std::vector<ChatConversation> out;
    while (s.step())
        out.push_back(readConversation(s));
    return out;
}

// A conversation that does not exist is no error: the update simply matches no row.
void ChatStore::setStatus(long long inboxId, long long displayId, const std::string& status) {
    SqliteStatement(db_, "UPDATE conversations SET status = ? WHERE inbox_id = ? AND display_id = ?")
        .bind(1, status)
        .bind(2, inboxId)
        .bind(3, displayId)
        .step();
}

// The conversation must exist or the foreign key refuses the row. Time is stored in whole seconds,
// the milliseconds cut off. Ids rise across all conversations, which lets messages() use them as
// page bounds.
ChatMessage ChatStore::addMessage(long long inboxId, long long displayId, const std::string& content,
                                  int messageType, const std::string& fileType) {
    ChatMessage m{0, displayId, content, messageType, unixMillisNow() / 1000, fileType};
    SqliteStatement(db_, "INSERT INTO messages(inbox_id, conversation_id, content, message_type, created_at,"
                         " file_type) VALUES(?, ?, ?, ?, ?, ?)")
        .bind(1, inboxId)
        .bind(2, displayId)
        .bind(3, content)
        .bind(4, static_cast<long long>(messageType))
        .bind(5, m.createdAt)
        .bind(6, fileType)
        .step();
    m.id = sqlite3_last_insert_rowid(db_);
    return m;
}

std::vector<ChatMessage> ChatStore::messages(long long inboxId, long long displayId,
                                             const MessageWindow& window) {
    // The inner query picks which rows make the page and the outer one puts them in ascending
    // order. With ids 1 to 50 and a limit of 20, no bound gives 31 to 50, before = 31 gives 11 to
    // 30, and after = 10 gives 11 to 30 by taking the earliest first. The direction is spliced in
    // because SQL cannot bind it as a parameter.
    const std::string sql =
        std::string("SELECT id, conversation_id, content, message_type, created_at, file_type"
                    " FROM (SELECT * FROM messages WHERE inbox_id = ? AND conversation_id = ?"
                    "  AND id < ? AND id > ? ORDER BY id ") +
        (window.after ? "ASC" : "DESC") + " LIMIT ?) ORDER BY id";
    SqliteStatement s(db_, sql.c_str());
    // A missing bound becomes the largest or smallest value, so one statement serves every
    // combination. Both comparisons are strict: the message named as a bound is not returned.
    s.bind(1, inboxId)
        .bind(2, displayId)
        .bind(3, window.before.value_or(std::numeric_limits<long long>::max()))
        .bind(4, window.after.value_or(std::numeric_limits<long long>::min()))
        .bind(5, static_cast<long long>(window.limit));
    std::vector<ChatMessage> out;
    while (s.step())
        out.push_back(ChatMessage{s.integer(0), s.integer(1), s.text(2), static_cast<int>(s.integer(3)),
                                  s.integer(4), s.text(5)});
    return out;
}

} // namespace solvane::devstack
