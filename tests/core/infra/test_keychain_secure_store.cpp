// Round trip against the operating system's secret service (gnome-keyring in the test run).
#include "infra/secure_store.h"

#include "support/wait.h"
#include <QUuid>

#include <gtest/gtest.h>

using namespace solvane;

TEST(KeychainSecureStore, WriteReadDeleteRoundTrip) {
    KeychainSecureStore store;
    // The secret service outlives the test run, so a fresh key is needed for the first read to
    // find nothing and to leave other entries alone.
    const QString key = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The non-ASCII character checks that the text encoding survives the trip.
    const QString secret = QStringLiteral("s3cr3t-值-%1").arg(key);

    EXPECT_EQ(test::wait(store.read(key)), std::nullopt);
    test::wait(store.write(key, secret));
    EXPECT_EQ(test::wait(store.read(key)), secret);
    test::wait(store.write(key, QStringLiteral("replaced")));
    // A separate store object finds the new value, so it is not just remembered by the first one.
    EXPECT_EQ(test::wait(KeychainSecureStore().read(key)), QStringLiteral("replaced"));
    test::wait(store.remove(key));
    EXPECT_EQ(test::wait(store.read(key)), std::nullopt);
    EXPECT_NO_THROW(test::wait(store.remove(key)));
}
