#include "chat_kit/chat_box_database.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <map>
#include <stdexcept>

namespace solvane::chat {
namespace {

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("chat store: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const QString& value) {
        const QByteArray utf8 = value.toUtf8();
        sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw std::runtime_error(std::string("chat store: ") + sqlite3_errmsg(db_));
    }
    QString text(int column) const {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return t ? QString::fromUtf8(t, sqlite3_column_bytes(stmt_, column)) : QString();
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace

std::shared_ptr<ChatBoxDatabase> ChatBoxDatabase::open(const QString& path) {
    static std::map<QString, std::weak_ptr<ChatBoxDatabase>> opened;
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
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("cannot open the chat store: " + message);
    }
    sqlite3_busy_timeout(db_, 5000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    exec("CREATE TABLE IF NOT EXISTS boxes(box TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,"
         " PRIMARY KEY(box, key))");
}

ChatBoxDatabase::~ChatBoxDatabase() {
    sqlite3_close(db_);
}

void ChatBoxDatabase::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("chat store: " + message);
    }
}

void ChatBoxDatabase::put(const QString& box, const QString& key, const QString& value) {
    Statement(db_, "INSERT OR REPLACE INTO boxes(box, key, value) VALUES(?, ?, ?)")
        .bind(1, box)
        .bind(2, key)
        .bind(3, value)
        .step();
}

void ChatBoxDatabase::inTransaction(const std::function<void()>& work) {
    exec("BEGIN IMMEDIATE");
    try {
        work();
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
    exec("COMMIT");
}

std::optional<QString> ChatBoxDatabase::get(const QString& box, const QString& key) const {
    Statement s(db_, "SELECT value FROM boxes WHERE box = ? AND key = ?");
    s.bind(1, box).bind(2, key);
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

void ChatBoxDatabase::remove(const QString& box, const QString& key) {
    Statement(db_, "DELETE FROM boxes WHERE box = ? AND key = ?").bind(1, box).bind(2, key).step();
}

bool ChatBoxDatabase::isEmpty(const QString& box) const {
    Statement s(db_, "SELECT 1 FROM boxes WHERE box = ? LIMIT 1");
    s.bind(1, box);
    return !s.step();
}

std::vector<std::pair<QString, QString>> ChatBoxDatabase::entries(const QString& box) const {
    Statement s(db_, "SELECT key, value FROM boxes WHERE box = ? ORDER BY key");
    s.bind(1, box);
    std::vector<std::pair<QString, QString>> out;
    while (s.step())
        out.emplace_back(s.text(0), s.text(1));
    return out;
}

std::vector<QString> ChatBoxDatabase::keysWithValue(const QString& box, const QString& value) const {
    Statement s(db_, "SELECT key FROM boxes WHERE box = ? AND value = ?");
    s.bind(1, box).bind(2, value);
    std::vector<QString> out;
    while (s.step())
        out.push_back(s.text(0));
    return out;
}

std::vector<QString> ChatBoxDatabase::itemsMappedTo(const QString& itemBox, const QString& mappingBox,
                                                    const QString& value) const {
    Statement s(db_,
                "SELECT item.value FROM boxes AS mapping JOIN boxes AS item"
                " ON item.box = ? AND item.key = mapping.key WHERE mapping.box = ? AND mapping.value = ?");
    s.bind(1, itemBox).bind(2, mappingBox).bind(3, value);
    std::vector<QString> out;
    while (s.step())
        out.push_back(s.text(0));
    return out;
}

} // namespace solvane::chat
