/*
 * Keeps the remembered login in secure storage as two independent entries, handled one after the
 * other; each field carries the result of its own read, so one may be filled while the other is
 * none.
 */
#include "account/secure_creds_store.h"

namespace solvane {
namespace {
const QString kUsernameKey = QStringLiteral("secure_username");
const QString kPasswordKey = QStringLiteral("secure_password");
} // namespace

QCoro::Task<> SecureCredsStore::save(QString username, QString password) {
    co_await store_.write(kUsernameKey, username);
    co_await store_.write(kPasswordKey, password);
}

QCoro::Task<RememberedCredentials> SecureCredsStore::read() {
    RememberedCredentials credentials;
    credentials.username = co_await store_.read(kUsernameKey);
    credentials.password = co_await store_.read(kPasswordKey);
    co_return credentials;
}

// Fetches the name without loading the password into memory.
QCoro::Task<std::optional<QString>> SecureCredsStore::readUsername() {
    co_return co_await store_.read(kUsernameKey);
}

} // namespace solvane
