/*
 * Wraps a prepared statement so that its handle is released on destruction and SQLite errors
 * become exceptions. A caller constructs it, binds values, steps, and reads columns while a row is
 * current. The connection is only borrowed: it must outlive the statement, and fail reads its
 * latest error message.
 */
#include "common/sqlite_statement.h"

#include <stdexcept>

namespace solvane::db {

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        // The destructor does not run when a constructor throws, so the handle is released here.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        fail();
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(stmt_);
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view value) {
    // A null pointer would bind NULL: empty text stays text.
    const char* bytes = value.data() ? value.data() : "";
    if (sqlite3_bind_text64(stmt_, index, bytes, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        fail();
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, long long value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        fail();
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK)
        fail();
    return *this;
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail();
}

bool SqliteStatement::tryRun() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW)
        return true;
    // Extended result codes keep the primary code in the low byte: a unique violation, 2067, masks
    // to 19, SQLITE_CONSTRAINT.
    if ((rc & 0xff) == SQLITE_CONSTRAINT)
        return false;
    fail();
}

long long SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string SqliteStatement::text(int column) const {
    // The text is fetched before its size because this call may convert the value to UTF-8 and so
    // change the byte count.
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

void execute(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before the buffer it comes from is freed.
        const std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw std::runtime_error("sqlite: " + message);
    }
}

void SqliteStatement::fail() const {
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
}

} // namespace solvane::db
