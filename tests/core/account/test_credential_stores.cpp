#include "account/auth_store.h"
#include "account/secure_creds_store.h"
#include "support/wait.h"

#include <gtest/gtest.h>

using namespace solvane;

TEST(CredentialStores, EachStoreUsesItsOwnKeys) {
    MemorySecureStore secure;
    AuthStore auth(secure);
    TokenStore token(secure);
    SecureCredsStore creds(secure);

    test::wait(auth.saveAuthData(QStringLiteral("Bearer abc")));
    test::wait(token.saveToken(QStringLiteral("tok")));
    test::wait(creds.save(QStringLiteral("user@example.test"), QStringLiteral("pw")));

    EXPECT_EQ(test::wait(secure.read(QStringLiteral("Authorization"))), QStringLiteral("Bearer abc"));
    EXPECT_EQ(test::wait(secure.read(QStringLiteral("token"))), QStringLiteral("tok"));
    EXPECT_EQ(test::wait(secure.read(QStringLiteral("secure_username"))),
              QStringLiteral("user@example.test"));
    EXPECT_EQ(test::wait(secure.read(QStringLiteral("secure_password"))), QStringLiteral("pw"));
}

TEST(CredentialStores, LogoutClearsAuthButKeepsRememberedCredentials) {
    MemorySecureStore secure;
    AuthStore auth(secure);
    TokenStore token(secure);
    SecureCredsStore creds(secure);
    const auto nothing = test::wait(creds.read());
    EXPECT_EQ(nothing.username, std::nullopt);
    EXPECT_EQ(nothing.password, std::nullopt);

    test::wait(auth.saveAuthData(QStringLiteral("Bearer abc")));
    test::wait(token.saveToken(QStringLiteral("tok")));
    test::wait(creds.save(QStringLiteral("user@example.test"), QStringLiteral("pw")));
    test::wait(auth.clear());
    test::wait(token.clearToken());

    EXPECT_EQ(test::wait(auth.loadAuthData()), std::nullopt);
    EXPECT_EQ(test::wait(secure.read(QStringLiteral("token"))), std::nullopt);
    const auto remembered = test::wait(creds.read());
    EXPECT_EQ(remembered.username, QStringLiteral("user@example.test"));
    EXPECT_EQ(remembered.password, QStringLiteral("pw"));
    EXPECT_EQ(test::wait(creds.readUsername()), QStringLiteral("user@example.test"));
}
