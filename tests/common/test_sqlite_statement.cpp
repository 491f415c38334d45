/*
 * Tests the SQLite statement wrapper against a real in-memory database. Each test opens its own
 * connection with an empty table t, so no rows carry over between tests. Values go in through
 * bound parameters and come back through column reads. Failures are checked in two forms: tryRun
 * turns a constraint violation into false, while step, bind, construction and execute throw with
 * SQLite's message.
 */
#include "common/sqlite_statement.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using solvane::db::SqliteStatement;

namespace {

struct Connection {
    Connection() {
        sqlite3_open(":memory:", &db);
        solvane::db::execute(db, "CREATE TABLE t(k TEXT PRIMARY KEY, v TEXT, n INTEGER)");
    }
    // sqlite3_close refuses to close while prepared statements remain, so statements must be gone
    // first. Locals declared after the connection are destroyed before it.
    ~Connection() { sqlite3_close(db); }
    sqlite3* db = nullptr;
};

TEST(SqliteStatement, BoundTextComesBackByteForByteAndStaysData) {
    Connection c;
    // The values cover empty text, SQL syntax, an embedded zero byte and multi-byte UTF-8. The
    // explicit length 9 keeps the bytes after the zero.
    const std::string awkward[] = {
        "",
        "plain",
        "'); DROP TABLE t; --",
        std::string("zero\0byte", 9),
        "\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x91\x8b",
    };
    long long n = 0;
    for (const auto& value : awkward)
        SqliteStatement(c.db, "INSERT INTO t(k, v, n) VALUES(?, ?, ?)")
            .bind(1, value)
            .bind(2, value)
            .bind(3, ++n)
            .step();

    for (const auto& value : awkward) {
        SqliteStatement read(c.db, "SELECT v, typeof(v) FROM t WHERE k = ?");
        read.bind(1, value);
        ASSERT_TRUE(read.step()) << value;
        EXPECT_EQ(read.text(0), value);
        EXPECT_EQ(read.text(1), "text"); // empty text is not NULL
        EXPECT_FALSE(read.step());
    }
    SqliteStatement count(c.db, "SELECT count(*), max(n) FROM t");
    ASSERT_TRUE(count.step());
    // Five rows with a highest n of 5 show that every insert landed and that the DROP TABLE text
    // was stored, not run.
    EXPECT_EQ(count.integer(0), 5);
    EXPECT_EQ(count.integer(1), 5);
}

TEST(SqliteStatement, NullReadsAsEmptyTextAndConstraintsReportFalse) {
    Connection c;
    SqliteStatement(c.db, "INSERT INTO t(k, v) VALUES(?, ?)").bind(1, "a").bindNull(2).step();
    SqliteStatement read(c.db, "SELECT v FROM t WHERE k = 'a'");
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.text(0), "");

    // Key 'a' already exists, so the primary key rejects it; 'b' is new and succeeds.
    EXPECT_FALSE(SqliteStatement(c.db, "INSERT INTO t(k) VALUES(?)").bind(1, "a").tryRun());
    EXPECT_TRUE(SqliteStatement(c.db, "INSERT INTO t(k) VALUES(?)").bind(1, "b").tryRun());
}

TEST(SqliteStatement, FaultsThrowWithSqlitesMessage) {
    Connection c;
    const auto message = [](auto&& run) {
        try {
            run();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_NE(message([&] { SqliteStatement(c.db, "SELECT nope FROM t"); }).find("no such column"),
              std::string::npos);
    // The statement has one placeholder, so index 2 is out of range.
    EXPECT_NE(message([&] { SqliteStatement(c.db, "SELECT ?").bind(2, 1LL); }).find("range"),
              std::string::npos);
    EXPECT_NE(message([&] { solvane::db::execute(c.db, "CREATE TABLE t(x)"); }).find("already exists"),
              std::string::npos);
    // This first insert must succeed so that the identical one below hits the UNIQUE constraint.
    SqliteStatement(c.db, "INSERT INTO t(k) VALUES('a')").step();
    EXPECT_NE(message([&] { SqliteStatement(c.db, "INSERT INTO t(k) VALUES('a')").step(); }).find("UNIQUE"),
              std::string::npos);
}

} // namespace
