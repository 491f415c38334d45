/*
 * Keeps two account values in secure storage under separate keys, each call awaiting one store
 * operation; removing one entry leaves the other in place, so wiping both takes AuthStore::clear
 * and TokenStore::clearToken.
 */
#include "account/auth_store.h"

namespace solvane {
namespace {
const QString kAuthorizationKey = QStringLiteral("Authorization");
const QString kTokenKey = QStringLiteral("token");
} // namespace

QCoro::Task<std::optional<QString>> AuthStore::loadAuthData() {
    co_return co_await store_.read(kAuthorizationKey);
}

QCoro::Task<> AuthStore::saveAuthData(QString value) {
    co_await store_.write(kAuthorizationKey, value);
}

QCoro::Task<> AuthStore::clear() {
    co_await store_.remove(kAuthorizationKey);
}

QCoro::Task<> TokenStore::saveToken(QString value) {
    co_await store_.write(kTokenKey, value);
}

QCoro::Task<> TokenStore::clearToken() {
    co_await store_.remove(kTokenKey);
}

} // namespace solvane
