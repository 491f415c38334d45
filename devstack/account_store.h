#pragma once

// Accounts, sessions, invite codes and orders of the account service, kept in SQLite in the state folder.
// Passwords are stored as PBKDF2-HMAC-SHA-256 hashes with a random salt; session values as SHA-256 hashes.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace solvane::devstack {

struct UserRecord {
    long long id = 0;
    std::string email;
    int planId = 0;
    long long expiredAt = 0; // Unix seconds, 0 for none
    long long createdAt = 0;
    long long balance = 0; // fen
    bool banned = false;
    std::string subscribeToken;
};

struct OrderRecord {
    std::string tradeNo;
    long long userId = 0;
    int planId = 0;
    std::string period;
    long long totalAmount = 0; // fen
    int status = 0;            // 0 pending, 3 paid
    int method = 0;
};

class AccountStore {
public:
    explicit AccountStore(const std::filesystem::path& file, int passwordIterations = 60000);
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    // None when the e-mail is taken.
    std::optional<UserRecord> createUser(const std::string& email, const std::string& password,
                                         std::optional<long long> invitedBy, int planId, long long expiredAt);
    // None for an unknown e-mail or a wrong password.
    std::optional<UserRecord> authenticate(const std::string& email, const std::string& password);
    std::optional<UserRecord> findByEmail(const std::string& email);
    std::optional<UserRecord> findById(long long id);
    void setPassword(long long userId, const std::string& password);
    // Changes the account record fields an operator may set (null fields stay).
    void updateAccount(long long userId, std::optional<bool> banned, std::optional<long long> expiredAt,
                       std::optional<long long> balance);

    // A fresh session; the value is the Authorization header text ("Bearer ...").
    std::string openSession(long long userId);
    std::optional<UserRecord> userForSession(const std::string& authorization);

    std::string createInviteCode(long long userId);
    std::vector<std::string> inviteCodes(long long userId);
    std::optional<long long> inviterOf(const std::string& code);
    int invitedCount(long long userId);

    std::string createOrder(long long userId, int planId, const std::string& period, long long amount);
    std::optional<OrderRecord> order(const std::string& tradeNo);
    void setOrderMethod(const std::string& tradeNo, int method);
    // Marks a pending order paid and extends the user's plan by the order's period; false when not pending.
    bool payOrder(const std::string& tradeNo, long long nowSec);

private:
    std::string hashPassword(const std::string& password, const std::string& salt, int iterations) const;
    std::optional<UserRecord> readUser(const char* where, const std::string& value);

    sqlite3* db_ = nullptr;
    int iterations_;
};

// Length of a subscription period key in days ("month_price" → 30, ...); 0 for an unknown key.
int periodDays(const std::string& period);

} // namespace solvane::devstack
