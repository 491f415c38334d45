#pragma once

// One prepared SQLite statement: bind values, step through rows, read columns; every failure throws
// std::runtime_error with SQLite's message. Values always travel as bound parameters, never inside the SQL
// text. Plain C++ so the client's chat store and the development stack's stores share it.

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace solvane::db {

class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters count from 1. Text is copied at once, so `value` may go away after the call.
    SqliteStatement& bind(int index, std::string_view value);
    SqliteStatement& bind(int index, long long value);
    SqliteStatement& bindNull(int index);
    // True while a row is available.
    bool step();
    // Runs a statement that may violate a constraint; false when it did.
    bool tryRun();
    long long integer(int column) const;
    // The column's text as stored (UTF-8, embedded zero bytes kept); empty for NULL.
    std::string text(int column) const;

private:
    [[noreturn]] void fail() const;

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs SQL text that takes no values (schema, pragmas, transaction control).
void execute(sqlite3* db, const char* sql);

} // namespace solvane::db
