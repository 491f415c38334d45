#include "infra/session_secure_store.h"

#include "support/wait.h"

#include <gtest/gtest.h>

using namespace solvane;
using test::wait;

namespace {

// A system store that works until it is locked, then refuses every call, as a locked keyring does.
class LockableStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        ++calls;
        refuseIfLocked();
        co_return co_await memory.read(key);
    }
    QCoro::Task<> write(QString key, QString value) override {
        ++calls;
        refuseIfLocked();
        co_await memory.write(key, value);
    }
    QCoro::Task<> remove(QString key) override {
        ++calls;
        refuseIfLocked();
        co_await memory.remove(key);
    }
    void refuseIfLocked() const {
        if (locked)
            throw SecureStoreError("Secure store could not write \"token\": the collection is locked");
    }

    MemorySecureStore memory;
    bool locked = false;
    int calls = 0;
};

} // namespace

TEST(SessionSecureStore, KeepsWhatALockedStoreRefusesForThisRunAndSaysSoOnce) {
    auto system = std::make_shared<LockableStore>();
    SessionSecureStore store(system);
    QStringList reasons;
    store.setOnUnavailable([&reasons](const QString& reason) { reasons << reason; });

    wait(store.write(QStringLiteral("Authorization"), QStringLiteral("Bearer one")));
    EXPECT_EQ(wait(system->memory.read(QStringLiteral("Authorization"))), QStringLiteral("Bearer one"));
    EXPECT_TRUE(store.remembers());

    system->locked = true;
    wait(store.write(QStringLiteral("token"), QStringLiteral("session-only")));
    EXPECT_EQ(wait(store.read(QStringLiteral("token"))), QStringLiteral("session-only"));
    EXPECT_FALSE(store.remembers());
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons.front().contains(QStringLiteral("locked")));

    // Not asked again in this run; what it held before reads as absent, what was written since is kept.
    const int callsWhenGivenUp = system->calls;
    EXPECT_EQ(wait(store.read(QStringLiteral("Authorization"))), std::nullopt);
    wait(store.write(QStringLiteral("Authorization"), QStringLiteral("Bearer two")));
    EXPECT_EQ(wait(store.read(QStringLiteral("Authorization"))), QStringLiteral("Bearer two"));
    wait(store.remove(QStringLiteral("token")));
    EXPECT_EQ(wait(store.read(QStringLiteral("token"))), std::nullopt);
    EXPECT_EQ(system->calls, callsWhenGivenUp);
    EXPECT_EQ(reasons.size(), 1) << "said once";
}

TEST(SessionSecureStore, AStoreThatFailsToReadAtStartReadsAsEmpty) {
    auto system = std::make_shared<LockableStore>();
    wait(system->memory.write(QStringLiteral("token"), QStringLiteral("remembered")));
    system->locked = true;
    SessionSecureStore store(system);
    int said = 0;
    store.setOnUnavailable([&said](const QString&) { ++said; });
    EXPECT_EQ(wait(store.read(QStringLiteral("token"))), std::nullopt);
    EXPECT_EQ(said, 1);
}
