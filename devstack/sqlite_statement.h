/*
 * Owns one statement from prepare to finalize. Values are bound first, in calls that chain, then
 * step or tryRun executes, and columns are read while step has just returned true. The connection
 * is borrowed and must stay open for the object's lifetime.
 */
#pragma once

// One prepared SQLite statement of the devstack's stores: bind, step, read columns; errors throw.

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace solvane::devstack {

class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql) : db_(db) {
        // The length -1 reads sql up to its terminating zero. On an error SQLite leaves stmt_
        // null, so throwing here leaks nothing although the destructor will not run.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
    }
    ~SqliteStatement() { sqlite3_finalize(stmt_); }
    // A copy would finalize the same statement twice.
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& bind(int index, const std::string& value) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary string may be passed.
        // Parameter indexes start at 1.
        sqlite3_bind_text(stmt_, index, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    SqliteStatement& bind(int index, long long value) {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    SqliteStatement& bindNull(int index) {
        sqlite3_bind_null(stmt_, index);
        return *this;
    }
    // True while a row is available.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(db_));
    }
    // Runs a statement that may violate a constraint; false when it did.
    bool tryRun() {
        const int rc = sqlite3_step(stmt_);
        // A returned row counts as success too.
        if (rc == SQLITE_DONE || rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_CONSTRAINT)
            return false;
        throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(db_));
    }
    // Column indexes start at 0, unlike those of bind, and NULL reads as 0.
    long long integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const {
        const auto* t = sqlite3_column_text(stmt_, column);
        // SQLite returns a null pointer for NULL, which becomes an empty string, so callers cannot
        // tell NULL from empty text.
        return t ? reinterpret_cast<const char*>(t) : "";
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace solvane::devstack
