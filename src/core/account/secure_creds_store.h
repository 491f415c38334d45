#pragma once

#include "infra/secure_store.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace solvane {

struct RememberedCredentials {
    std::optional<QString> username;
    std::optional<QString> password;
};

// The last username and password entered at a successful login or registration, for pre-filling the login
// form.
class SecureCredsStore {
public:
    explicit SecureCredsStore(SecureStore& store) : store_(store) {}

    // Writes "secure_username", then "secure_password".
    QCoro::Task<> save(QString username, QString password);
    QCoro::Task<RememberedCredentials> read();
    QCoro::Task<std::optional<QString>> readUsername();

private:
    SecureStore& store_;
};

} // namespace solvane
