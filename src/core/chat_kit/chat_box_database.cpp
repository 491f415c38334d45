/*
 * Stores text values by box and key in a single SQLite table and shares one connection among all
 * holders of the same file. Callers obtain the object through open, and its connection closes when
 * the last holder lets go. Single statements commit by themselves unless inTransaction has opened
 * a transaction on that connection, in which case they become part of it. Keys are text, so only
 * itemsMappedTo, which casts them, orders them as numbers.
 */
#include "chat_kit/chat_box_database.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "common/sqlite_statement.h"

#include <limits>
#include <map>
#include <stdexcept>

namespace solvane::chat {

using db::SqliteStatement;

std::shared_ptr<ChatBoxDatabase> ChatBoxDatabase::open(const QString& path) {
    // Weak pointers let the database close once unused; an expired entry is replaced at the next
    // open.
    static std::map<QString, std::weak_ptr<ChatBoxDatabase>> opened;
    // The absolute path makes a relative and a full spelling of one file share a connection.
    const QString key = QFileInfo(path).absoluteFilePath();
    if (auto existing = opened[key].lock())
        return existing;
    std::shared_ptr<ChatBoxDatabase> db(new ChatBoxDatabase(key));
    opened[key] = db;
    return db;
}

QString ChatBoxDatabase::defaultPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("chat/chat.sqlite"));
}

ChatBoxDatabase::ChatBoxDatabase(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (sqlite3_open(QFile::encodeName(path).constData(), &db_) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The message is copied first
        // because closing that handle frees it.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("cannot open the chat store: " + message);
    }
    // A lock held by another connection is waited on for up to 5 seconds before a statement fails
    // as busy.
    sqlite3_busy_timeout(db_, 5000);
    db::execute(db_, "PRAGMA journal_mode=WAL");
    // In WAL mode, FULL syncs the log at each commit, so a commit also survives a power loss;
    // NORMAL could lose the latest ones.
    db::execute(db_, "PRAGMA synchronous=FULL");
    db::execute(db_,
                "CREATE TABLE IF NOT EXISTS boxes(box TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,"
                " PRIMARY KEY(box, key))");
}

ChatBoxDatabase::~ChatBoxDatabase() {
    sqlite3_close(db_);
}

void ChatBoxDatabase::put(const QString& box, const QString& key, const QString& value) {
    SqliteStatement(db_, "INSERT OR REPLACE INTO boxes(box, key, value) VALUES(?, ?, ?)")
        .bind(1, box.toStdString())
        .bind(2, key.toStdString())
        .bind(3, value.toStdString())
        .step();
}

void ChatBoxDatabase::inTransaction(const std::function<void()>& work) {
    // SQLite has no nested BEGIN, so inner work runs in the outer transaction. If the outer work
    // catches an inner exception, the inner writes made so far are kept.
    if (inTransaction_) {
        work();
        return;
    }
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens before any
    // work is done. The flag is set afterwards, so a failed BEGIN leaves it false.
    db::execute(db_, "BEGIN IMMEDIATE");
    inTransaction_ = true;
    try {
        work();
        // COMMIT sits inside the try so that a failed commit is rolled back as well.
        db::execute(db_, "COMMIT");
    } catch (...) {
        inTransaction_ = false;
        // The transaction's own error is the one to report; a failed rollback ends with the connection's.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    inTransaction_ = false;
}

std::optional<QString> ChatBoxDatabase::get(const QString& box, const QString& key) const {
    SqliteStatement s(db_, "SELECT value FROM boxes WHERE box = ? AND key = ?");
    s.bind(1, box.toStdString()).bind(2, key.toStdString());
    if (!s.step())
        return std::nullopt;
    return QString::fromStdString(s.text(0));
}

void ChatBoxDatabase::remove(const QString& box, const QString& key) {
    SqliteStatement(db_, "DELETE FROM boxes WHERE box = ? AND key = ?")
        .bind(1, box.toStdString())
        .bind(2, key.toStdString())
        .step();
}

bool ChatBoxDatabase::isEmpty(const QString& box) const {
    SqliteStatement s(db_, "SELECT 1 FROM boxes WHERE box = ? LIMIT 1");
    s.bind(1, box.toStdString());
    return !s.step();
}

std::vector<std::pair<QString, QString>> ChatBoxDatabase::entries(const QString& box) const {
    // The order is that of text: key "10" comes before "9".
    SqliteStatement s(db_, "SELECT key, value FROM boxes WHERE box = ? ORDER BY key");
    s.bind(1, box.toStdString());
    std::vector<std::pair<QString, QString>> out;
    while (s.step())
        out.emplace_back(QString::fromStdString(s.text(0)), QString::fromStdString(s.text(1)));
    return out;
}

std::vector<QString> ChatBoxDatabase::keysWithValue(const QString& box, const QString& value) const {
    SqliteStatement s(db_, "SELECT key FROM boxes WHERE box = ? AND value = ?");
    s.bind(1, box.toStdString()).bind(2, value.toStdString());
    std::vector<QString> out;
    while (s.step())
        out.push_back(QString::fromStdString(s.text(0)));
    return out;
}

// Casting makes 10 greater than 9. With mapped keys 5, 9 and 12, below 12 and limit 1, the result
// is the item under 9. A mapped key without an item is skipped after the limit was applied, so
// fewer than limit values may return.
std::vector<QString> ChatBoxDatabase::itemsMappedTo(const QString& itemBox, const QString& mappingBox,
                                                    const QString& value, KeyWindow window) const {
    // The window is chosen among the mapping's small rows first; only its items are read.
    SqliteStatement s(db_,
                      "SELECT item.value FROM (SELECT key FROM boxes WHERE box = ? AND value = ?"
                      " AND CAST(key AS INTEGER) < ? ORDER BY CAST(key AS INTEGER) DESC LIMIT ?) AS mapping"
                      " JOIN boxes AS item ON item.box = ? AND item.key = mapping.key"
                      " ORDER BY CAST(mapping.key AS INTEGER) DESC");
    s.bind(1, mappingBox.toStdString())
        .bind(2, value.toStdString())
        .bind(3, window.below.value_or(std::numeric_limits<qint64>::max()))
        .bind(4, static_cast<long long>(window.limit.value_or(-1)))
        .bind(5, itemBox.toStdString());
    std::vector<QString> out;
    while (s.step())
        out.push_back(QString::fromStdString(s.text(0)));
    return out;
}

} // namespace solvane::chat
