/*
 * Keeps users, sessions, invite codes and orders in SQLite tables through one connection, which
 * the store owns from constructor to destructor. Every user lookup ends in readUser, so creating
 * an account, logging in and resolving a session all hand back a record read fresh from the table.
 * Session and password checks store no plain value: they compute the hash again and compare.
 * Paying an order is the step that joins the tables, since it reads the order and its user and
 * then changes both rows in one transaction.
 */
#include "devstack/account_store.h"

#include "common/base64.h"
#include "common/request_signature.h"
#include "common/sqlite_statement.h"
#include "devstack/devstack_secrets.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>

namespace solvane::devstack {

using db::SqliteStatement;
namespace {

// Wall-clock Unix seconds rather than a steady clock, because the values are stored in created_at
// columns and must still mean the same after a restart.
long long nowSec() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Gives 64 lowercase digits, high half of each byte first: 0xaf becomes "af". The hash has no
// salt, so userForSession can compute it again and find the row by primary key.
std::string sha256Hex(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : digest) {
        out += kHex[c >> 4];
        out += kHex[c & 0x0f];
    }
    return out;
}

} // namespace

// Keys must match exactly. The result counts whole days that payOrder multiplies by 86400, so
// "month_price" adds 2592000 seconds and "three_year_price" adds 604800, whatever the key's
// wording suggests.
int periodDays(const std::string& period) {
    if (period == "month_price")
        return 30;
    if (period == "year_price")
        return 365;
    if (period == "two_year_price") // the day pass
        return 1;
    if (period == "three_year_price") // the week pass
        return 7;
    return 0;
}

AccountStore::AccountStore(const std::filesystem::path& file, int passwordIterations)
    : iterations_(passwordIterations) {
    // SQLite usually returns a handle even when opening fails, and the error text belongs to it,
    // so the message is copied before the close. The close has to happen here because a throwing
    // constructor never runs the destructor.
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("cannot open account store: " + message);
    }
    // Lets a statement that meets another connection's lock retry for up to 5000 ms instead of
    // failing at once. It is set before the first statement so that the schema set-up is covered
    // too.
    sqlite3_busy_timeout(db_, 5000);
    db::execute(db_, "PRAGMA journal_mode=WAL");
    db::execute(
        db_,
        "CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY, email TEXT UNIQUE NOT NULL COLLATE NOCASE,"
        " password_hash TEXT NOT NULL, plan_id INTEGER NOT NULL DEFAULT 0, expired_at INTEGER NOT NULL "
        "DEFAULT 0,"
        " created_at INTEGER NOT NULL, balance INTEGER NOT NULL DEFAULT 0, banned INTEGER NOT NULL DEFAULT 0,"
        " invited_by INTEGER, subscribe_token TEXT NOT NULL)");
    db::execute(db_,
                "CREATE TABLE IF NOT EXISTS sessions(auth_hash TEXT PRIMARY KEY, user_id INTEGER NOT NULL,"
                " created_at INTEGER NOT NULL)");
    db::execute(db_,
                "CREATE TABLE IF NOT EXISTS invite_codes(code TEXT PRIMARY KEY, user_id INTEGER NOT NULL,"
                " created_at INTEGER NOT NULL)");
    db::execute(
        db_, "CREATE TABLE IF NOT EXISTS orders(trade_no TEXT PRIMARY KEY, user_id INTEGER NOT NULL,"
             " plan_id INTEGER NOT NULL, period TEXT NOT NULL, total_amount INTEGER NOT NULL,"
             " status INTEGER NOT NULL DEFAULT 0, method INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT "
             "NULL)");
}

AccountStore::~AccountStore() {
    // sqlite3_close refuses to close while prepared statements are unfinalized, so no
    // SqliteStatement may outlive the store; those in this class are all locals of its methods.
    sqlite3_close(db_);
}

// Derives 32 bytes and writes the iteration count and salt beside them, so authenticate can repeat
// the same computation later. Base64 has no "$", which keeps the separators unambiguous.
std::string AccountStore::hashPassword(const std::string& password, const std::string& salt,
                                       int iterations) const {
    unsigned char out[32];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), sizeof out, out) != 1)
        throw std::runtime_error("password hashing failed");
    return "pbkdf2_sha256$" + std::to_string(iterations) + "$" + protocol::base64Encode(salt) + "$" +
           protocol::base64Encode({reinterpret_cast<const char*>(out), sizeof out});
}

// Inserts the row, then reads it back by e-mail so that the returned record holds the id SQLite
// assigned and the column defaults for balance and banned.
std::optional<UserRecord> AccountStore::createUser(const std::string& email, const std::string& password,
                                                   std::optional<long long> invitedBy, int planId,
                                                   long long expiredAt) {
    std::string salt(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), 16);
    SqliteStatement s(db_,
                      "INSERT INTO users(email, password_hash, plan_id, expired_at, created_at, invited_by,"
                      " subscribe_token) VALUES(?,?,?,?,?,?,?)");
    s.bind(1, email).bind(2, hashPassword(password, salt, iterations_)).bind(3, planId).bind(4, expiredAt);
    s.bind(5, nowSec()).bind(7, randomHex(16));
    // NULL marks an account without an inviter; invitedCount compares with "=", which NULL never
    // satisfies.
    if (invitedBy)
        s.bind(6, *invitedBy);
    else
        s.bindNull(6);
    if (!s.tryRun())
        return std::nullopt;
    return findByEmail(email);
}

// The condition text is pasted into the SQL, so it must be a fixed string with exactly one "?", as
// both callers pass. Outside data goes in only through the bound value.
std::optional<UserRecord> AccountStore::readUser(const char* where, const std::string& value) {
    SqliteStatement s(db_, (std::string("SELECT id, email, plan_id, expired_at, created_at, balance, banned,"
                                        " subscribe_token FROM users WHERE ") +
                            where)
                               .c_str());
    s.bind(1, value);
    if (!s.step())
        return std::nullopt;
    // Filled by position: the SELECT list, these indexes and the field order of UserRecord must
    // change together.
    return UserRecord{s.integer(0),      s.text(1),    static_cast<int>(s.integer(2)),
                      s.integer(3),      s.integer(4), s.integer(5),
                      s.integer(6) != 0, s.text(7)};
}

std::optional<UserRecord> AccountStore::findByEmail(const std::string& email) {
    return readUser("email = ?", email);
}

// The id is bound as text, yet it matches: the column has integer affinity, so SQLite converts
// "42" to 42 before comparing.
std::optional<UserRecord> AccountStore::findById(long long id) {
    return readUser("id = ?", std::to_string(id));
}

std::optional<UserRecord> AccountStore::authenticate(const std::string& email, const std::string& password) {
    std::string stored;
    {
        SqliteStatement s(db_, "SELECT password_hash FROM users WHERE email = ?");
        s.bind(1, email);
        if (!s.step())
            return std::nullopt;
        stored = s.text(0);
    }
    // pbkdf2_sha256$iterations$salt$hash
    const auto a = stored.find('$');
    // When a separator is missing, npos + 1 wraps to 0 and the next search starts over from the
    // front. A later find may then succeed, which is why all three positions are checked.
    const auto b = stored.find('$', a + 1);
    const auto c = stored.find('$', b + 1);
    if (a == std::string::npos || b == std::string::npos || c == std::string::npos)
        return std::nullopt;
    // With "pbkdf2_sha256$60000$..." a is 13 and b is 19, so the count is the 5 characters from 14
    // and the salt starts at 20.
    const auto salt = protocol::base64Decode(stored.substr(b + 1, c - b - 1));
    if (!salt)
        return std::nullopt;
    // Uses the count stored in the row, not iterations_, so accounts hashed under another setting
    // can still log in. The whole string is compared, so changing the prefix or layout in
    // hashPassword would make every stored password fail.
    const std::string computed = hashPassword(password, *salt, std::stoi(stored.substr(a + 1, b - a - 1)));
    if (!protocol::equalConstantTime(computed, stored))
        return std::nullopt;
    return findByEmail(email);
}

// Hashes with a new salt and the current iterations_, which moves the account to the present
// count; authenticate never rewrites a row. An unknown id changes nothing.
void AccountStore::setPassword(long long userId, const std::string& password) {
    std::string salt(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), 16);
    SqliteStatement s(db_, "UPDATE users SET password_hash = ? WHERE id = ?");
    s.bind(1, hashPassword(password, salt, iterations_)).bind(2, userId);
    s.step();
}

// Only an empty optional skips its column: false and 0 are values and get written. Each field is
// an UPDATE of its own.
void AccountStore::updateAccount(long long userId, std::optional<bool> banned,
                                 std::optional<long long> expiredAt, std::optional<long long> balance) {
    if (banned) {
        SqliteStatement s(db_, "UPDATE users SET banned = ? WHERE id = ?");
        s.bind(1, *banned ? 1LL : 0LL).bind(2, userId);
        s.step();
    }
    if (expiredAt) {
        SqliteStatement s(db_, "UPDATE users SET expired_at = ? WHERE id = ?");
        s.bind(1, *expiredAt).bind(2, userId);
        s.step();
    }
    if (balance) {
        SqliteStatement s(db_, "UPDATE users SET balance = ? WHERE id = ?");
        s.bind(1, *balance).bind(2, userId);
        s.step();
    }
}

// The hash covers the whole text including "Bearer ", so userForSession needs the complete header
// value; the token alone finds no row.
std::string AccountStore::openSession(long long userId) {
    const std::string auth = "Bearer " + randomHex(24);
    SqliteStatement s(db_, "INSERT INTO sessions(auth_hash, user_id, created_at) VALUES(?,?,?)");
    s.bind(1, sha256Hex(auth)).bind(2, userId).bind(3, nowSec());
    s.step();
    return auth;
}

std::optional<UserRecord> AccountStore::userForSession(const std::string& authorization) {
    if (authorization.empty())
        return std::nullopt;
    long long userId = 0;
    {
        SqliteStatement s(db_, "SELECT user_id FROM sessions WHERE auth_hash = ?");
        s.bind(1, sha256Hex(authorization));
        if (!s.step())
            return std::nullopt;
        userId = s.integer(0);
    }
    return findById(userId);
}

std::string AccountStore::createInviteCode(long long userId) {
    const std::string code = randomAlphanumeric(8);
    SqliteStatement s(db_, "INSERT INTO invite_codes(code, user_id, created_at) VALUES(?,?,?)");
    s.bind(1, code).bind(2, userId).bind(3, nowSec());
    s.step();
    return code;
}

std::vector<std::string> AccountStore::inviteCodes(long long userId) {
    // created_at has whole seconds only, so the code breaks ties and keeps the order stable.
    SqliteStatement s(db_, "SELECT code FROM invite_codes WHERE user_id = ? ORDER BY created_at, code");
    s.bind(1, userId);
    std::vector<std::string> out;
    while (s.step())
        out.push_back(s.text(0));
    return out;
}

std::optional<long long> AccountStore::inviterOf(const std::string& code) {
    SqliteStatement s(db_, "SELECT user_id FROM invite_codes WHERE code = ?");
    s.bind(1, code);
    if (!s.step())
        return std::nullopt;
    return s.integer(0);
}

int AccountStore::invitedCount(long long userId) {
    SqliteStatement s(db_, "SELECT COUNT(*) FROM users WHERE invited_by = ?");
    s.bind(1, userId);
    // COUNT(*) yields a row even when nothing matches, so the column can be read without testing
    // the step.
    s.step();
    return static_cast<int>(s.integer(0));
}

std::string AccountStore::createOrder(long long userId, int planId, const std::string& period,
                                      long long amount) {
    // The random part keeps orders of the same second apart. The clock is read again for
    // created_at, which can therefore be a second later than this prefix.
    const std::string tradeNo = std::to_string(nowSec()) + randomHex(6);
    SqliteStatement s(db_, "INSERT INTO orders(trade_no, user_id, plan_id, period, total_amount, created_at)"
                           " VALUES(?,?,?,?,?,?)");
    // status and method are left to their column default 0, which makes a new order pending.
    s.bind(1, tradeNo).bind(2, userId).bind(3, planId).bind(4, period).bind(5, amount).bind(6, nowSec());
    s.step();
    return tradeNo;
}

std::optional<OrderRecord> AccountStore::order(const std::string& tradeNo) {
    SqliteStatement s(db_,
                      "SELECT trade_no, user_id, plan_id, period, total_amount, status, method FROM orders"
                      " WHERE trade_no = ?");
    s.bind(1, tradeNo);
    if (!s.step())
        return std::nullopt;
    return OrderRecord{s.text(0),
                       s.integer(1),
                       static_cast<int>(s.integer(2)),
                       s.text(3),
                       s.integer(4),
                       static_cast<int>(s.integer(5)),
                       static_cast<int>(s.integer(6))};
}

void AccountStore::setOrderMethod(const std::string& tradeNo, int method) {
    SqliteStatement s(db_, "UPDATE orders SET method = ? WHERE trade_no = ?");
    s.bind(1, method).bind(2, tradeNo);
    s.step();
}

bool AccountStore::payOrder(const std::string& tradeNo, long long now) {
    const auto o = order(tradeNo);
    // Makes a repeated payment harmless to the plan: the second call finds status 3 and returns
    // false without extending again.
    if (!o || o->status != 0)
        return false;
    const auto user = findById(o->userId);
    if (!user)
        return false;
    // Time left is kept. With now 1000000 and expiry 1500000, a month ends at 4092000; with expiry
    // 900000 or 0 it counts from now and ends at 3592000.
    const long long base = user->expiredAt > now ? user->expiredAt : now;
    // One transaction, so that the order's paid status and the longer plan are committed together.
    // The inner block ends both statements before COMMIT.
    db::execute(db_, "BEGIN");
    {
        SqliteStatement s(db_, "UPDATE orders SET status = 3 WHERE trade_no = ?");
        s.bind(1, tradeNo);
        s.step();
        SqliteStatement u(db_, "UPDATE users SET plan_id = ?, expired_at = ? WHERE id = ?");
        u.bind(1, o->planId).bind(2, base + 86400LL * periodDays(o->period)).bind(3, o->userId);
        u.step();
    }
    db::execute(db_, "COMMIT");
    return true;
}

} // namespace solvane::devstack
