#pragma once

#include "infra/secure_store.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace solvane {

// The auth data that authorises account-service requests, kept under "Authorization".
class AuthStore {
public:
    explicit AuthStore(SecureStore& store) : store_(store) {}

    QCoro::Task<std::optional<QString>> loadAuthData();
    QCoro::Task<> saveAuthData(QString value);
    QCoro::Task<> clear();

private:
    SecureStore& store_;
};

// The token handed out at login, kept under "token". Written and deleted; never read back.
class TokenStore {
public:
    explicit TokenStore(SecureStore& store) : store_(store) {}

    QCoro::Task<> saveToken(QString value);
    QCoro::Task<> clearToken();

private:
    SecureStore& store_;
};

} // namespace solvane
