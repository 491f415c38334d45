/*
 * Checks that the in-memory store replaces a value on a second write, reports a removed key as
 * absent and accepts a repeated removal.
 */
#include "infra/secure_store.h"

#include "support/wait.h"

#include <gtest/gtest.h>

using namespace solvane;

TEST(MemorySecureStore, ReadWriteDelete) {
    MemorySecureStore store;
    EXPECT_EQ(test::wait(store.read(QStringLiteral("token"))), std::nullopt);
    test::wait(store.write(QStringLiteral("token"), QStringLiteral("abc")));
    test::wait(store.write(QStringLiteral("token"), QStringLiteral("")));
    // An absent key would read as nullopt, which does not equal a QString.
    EXPECT_EQ(test::wait(store.read(QStringLiteral("token"))), QString());
    test::wait(store.remove(QStringLiteral("token")));
    test::wait(store.remove(QStringLiteral("token")));
    EXPECT_EQ(test::wait(store.read(QStringLiteral("token"))), std::nullopt);
}
