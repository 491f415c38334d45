#pragma once

#include "account/account_gateway.h"
#include "account/auth_store.h"
#include "infra/coro.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace solvane {

// The one object through which the client talks to the account service: endpoints, request bodies, the login
// state (the auth data sent as "Authorization") and the mapping of answers onto ApiBusinessException.
class ApiClient {
public:
    using Json = nlohmann::ordered_json;

    ApiClient(std::shared_ptr<AccountGateway> gateway, std::shared_ptr<SecureStore> secureStore);
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    // Receives the "o" object of every domain-refresh answer (the app data controller).
    void setConfigInfoSink(std::function<void(const Json&)> sink) { configInfoSink_ = std::move(sink); }
    // Called after the login was forgotten (logout, or the service no longer knows it).
    void setLogoutListener(std::function<void()> listener) { logoutListener_ = std::move(listener); }

    QCoro::Task<Json> login(QString email, QString password);
    QCoro::Task<Json> registerAccount(QString email, QString password, QString inviteCode);
    QCoro::Task<bool> checkLogin();
    QCoro::Task<std::optional<Json>> fetchBootstrap();
    QCoro::Task<bool> refreshDomains();
    QCoro::Task<std::optional<Json>> saveInvite();
    QCoro::Task<std::optional<QString>> saveOrder(QString period);
    QCoro::Task<std::optional<QString>> checkoutOrder(qint64 methodId, QString tradeNo);
    QCoro::Task<std::optional<QString>> peekAuthData();
    QCoro::Task<> logout();
    QString baseUrl() const;

    QCoro::Task<> ensureReady();

private:
    enum class Action { Login, Register };

    QCoro::Task<> doInit();
    // The read of the stored authorization, started once and shared (again after a failed one).
    std::shared_ptr<SharedTask<std::optional<QString>>> storedAuth();
    // A read, or (invite/save) a GET that creates something; every POST changes something.
    QCoro::Task<std::optional<Json>> get(QString path, std::optional<QString> authorization, CallKind kind);
    QCoro::Task<std::optional<Json>> post(QString path, Json data, std::optional<QString> authorization);
    std::optional<QString> authHeader() const;
    QCoro::Task<Json> postWithBusinessChecks(Action action, QString path, Json body);
    QCoro::Task<> forgetAuth(bool clearToken);

    std::shared_ptr<AccountGateway> gateway_;
    std::shared_ptr<SecureStore> secureStore_;
    AuthStore authStore_;
    TokenStore tokenStore_;
    std::optional<QString> authData_;
    std::shared_ptr<SharedTask<std::optional<QString>>> storedAuth_;
    quint64 authChanges_ = 0; // logins, registrations and logouts so far: a read begun before one is stale
    SharedOperation<void> initOperation_;
    bool isReady_ = false;
    std::optional<QString> resolvedBaseUrl_;
    std::function<void(const Json&)> configInfoSink_;
    std::function<void()> logoutListener_;
    // False once the client is gone: a read of the secure store outlives it (its shared task keeps running),
    // and the operations it resumes then touch nothing of the client.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace solvane
