#include "account/api_client.h"

#include "account/api_business_exception.h"
#include "account/api_text_extractors.h"
#include "channel/proxy_http_exception.h"
#include "channel/secure_proxy.h"
#include "channel/service_unavailable_exception.h"
#include "infra/log.h"
#include "transport/transport_error.h"
#include "utils/lenient_json.h"

#include <QCoreApplication>

namespace solvane {
namespace {

const QString kTag = QStringLiteral("ApiClient");

using Json = ApiClient::Json;

QString failureText(bool login, std::optional<qint64> code) {
    return (login ? QCoreApplication::translate("ApiClient", "登录失败（%1）")
                  : QCoreApplication::translate("ApiClient", "注册失败（%1）"))
        .arg(code ? QString::number(*code) : QStringLiteral("null"));
}

// Gives a shared null value when "data" is not an object, so that lookups in it simply find
// nothing. The result may refer into the payload and must not outlive it.
const Json& dataOf(const Json& payload) {
    static const Json none;
    const Json& data = lenient::member(payload, "data");
    return data.is_object() ? data : none;
}

std::optional<QString> nonBlankTrimmed(const Json& value) {
    const auto text = lenient::textOf(value);
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

// An integer member (none when beyond 64 signed bits); a present value of another type is a type error.
std::optional<qint64> strictIntAt(const Json& object, const char* key) {
    const Json& value = lenient::member(object, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_number_integer())
        throw PayloadTypeError(std::string("\"") + key + "\" is not an integer");
    return lenient::intOf(value);
}

// An integer member; none for any other value and for an integer beyond 64 signed bits.
std::optional<qint64> integerAt(const Json& object, const char* key) {
    const Json& value = lenient::member(object, key);
    return value.is_number_integer() ? lenient::intOf(value) : std::nullopt;
}

// A text member of the payload, else of its "data" object, in its text form.
std::optional<QString> textOfPayloadOrData(const Json& payload, const char* key) {
    // Only a null or absent member leads to "data": an empty "token" in the payload itself still
    // hides the one in "data".
    const Json& own = lenient::member(payload, key);
    return lenient::textFormOf(own.is_null() ? lenient::member(dataOf(payload), key) : own);
}

std::optional<qint64> extractStatus(const std::exception_ptr& error) {
    // Rethrowing is the way to look at the type behind an exception_ptr. Failures other than an
    // HTTP answer have no status, so they match no status a caller compares with.
    try {
        std::rethrow_exception(error);
    } catch (const ProxyHttpException& e) {
        return e.status();
    } catch (...) {
        return std::nullopt;
    }
}

// A refusal in the service's own words: the whole text goes to the log, the exception keeps what is shown.
[[noreturn]] void refuse(const QString& text, std::optional<qint64> code) {
    log(kTag,
        QStringLiteral("refused (%1): %2").arg(code ? QString::number(*code) : QStringLiteral("-"), text));
    throw ApiBusinessException(text, code);
}

// Business refusals carried by a successful answer.
void checkBusiness(const Json& payload, bool login) {
    const Json& data = dataOf(payload);
    // A non-blank message makes the answer a refusal even when its status is 200. Field errors go
    // below it on lines of their own, and the code is taken from "code" before "status".
    if (const auto message = nonBlankTrimmed(lenient::member(payload, "message"))) {
        QString text = *message;
        if (const auto fieldErrors = extractAllFieldErrors(payload))
            text += QLatin1Char('\n') + *fieldErrors;
        auto code = strictIntAt(payload, "code");
        if (!code)
            code = strictIntAt(payload, "status");
        refuse(text, code);
    }
    // Without a message only an integer status outside 200 to 299 refuses; an absent status
    // passes. The text comes from data.message, then the first auth error, then the generic
    // wording, so a bare 422 at registration reads "注册失败（422）".
    if (const auto status = integerAt(payload, "status"); status && (*status < 200 || *status > 299)) {
        QString text = nonBlankTrimmed(lenient::member(data, "message"))
                           .value_or(extractAuthFirstError(payload).value_or(failureText(login, status)));
        refuse(text, status);
    }
}

} // namespace

// Members are initialised in the order the class declares them, so secureStore_ must stay declared
// before the two stores built from it.
ApiClient::ApiClient(std::shared_ptr<AccountGateway> gateway, std::shared_ptr<SecureStore> secureStore)
    : gateway_(std::move(gateway)), secureStore_(std::move(secureStore)), authStore_(*secureStore_),
      tokenStore_(*secureStore_) {}

ApiClient::~ApiClient() {
    *alive_ = false;
}

QCoro::Task<> ApiClient::ensureReady() {
    // Set only at the very end of doInit(), so after an initialisation that threw, the next call
    // goes through initOperation_ again.
    if (isReady_)
        co_return;
    co_await initOperation_.run([this] { return doInit(); });
}

std::shared_ptr<SharedTask<std::optional<QString>>> ApiClient::storedAuth() {
    // A successful read is handed out again until a login, registration or logout drops it, which
    // lets doInit() and peekAuthData() share one access to the store.
    if (!storedAuth_ || storedAuth_->hasFailed())
        storedAuth_ = std::make_shared<SharedTask<std::optional<QString>>>(authStore_.loadAuthData());
    return storedAuth_;
}

QCoro::Task<> ApiClient::doInit() {
    // The stored authorization does not depend on the route: it is read from the secure store while the route
    // is primed, and taken once the priming is done unless a login or logout changed it meanwhile.
    const quint64 changes = authChanges_;
    // Copied before the first co_await, while the client surely exists. After each wait this local
    // copy is checked before any member is touched.
    const auto alive = alive_;
    const auto stored = authData_ ? nullptr : storedAuth();
    co_await gateway_->bootstrap();
    if (!*alive)
        co_return;
    if (stored) {
        auto loaded = co_await *stored;
        if (!*alive)
            co_return;
        // If a logout happened during the wait, the counter has moved, say from 0 to 1, and the
        // loaded value is dropped; adopting it would undo the logout.
        if (authChanges_ == changes && !authData_)
            authData_ = std::move(loaded);
    }
    if (authData_ && !authData_->isEmpty()) {
        gateway_->setAuth(authData_);
        log(kTag, QStringLiteral("init: loaded auth len=%1").arg(authData_->size()));
    } else {
        log(kTag, QStringLiteral("init: no auth found"));
    }
    // Read after the priming, since bootstrap() may settle the route. The ready flag comes last,
    // so a throw above leaves the client not ready.
    resolvedBaseUrl_ = gateway_->baseUrl();
    isReady_ = true;
}

std::optional<QString> ApiClient::authHeader() const {
    if (authData_ && !authData_->isEmpty())
        return authData_;
    return std::nullopt;
}

QCoro::Task<std::optional<Json>> ApiClient::get(QString path, std::optional<QString> authorization,
                                                CallKind kind) {
    // Without an argument the gateway keeps the authorization it already has; it is forgetAuth()
    // that clears it.
    if (authorization)
        gateway_->setAuth(authorization);
    co_return co_await gateway_->get(path, kind);
}

QCoro::Task<std::optional<Json>> ApiClient::post(QString path, Json data,
                                                 std::optional<QString> authorization) {
    if (authorization)
        gateway_->setAuth(authorization);
    co_return co_await gateway_->post(path, std::move(data), CallKind::Write);
}

QCoro::Task<Json> ApiClient::postWithBusinessChecks(Action action, QString path, Json body) {
    const bool login = action == Action::Login;
    std::optional<Json> answer;
    try {
        answer = co_await post(path, std::move(body), std::nullopt);
    } catch (const ServiceUnavailableException&) {
        throw ApiBusinessException(ServiceUnavailableException::userMessage());
    } catch (const ProxyHttpException& e) {
        const auto code = std::optional<qint64>(e.status());
        std::optional<QString> message;
        if (e.body() && e.body()->is_object()) {
            message = nonBlankTrimmed(lenient::member(dataOf(*e.body()), "message"));
            if (!message)
                message = extractAuthFirstError(*e.body());
        }
        if (message)
            refuse(*message, code);
        throw ApiBusinessException(failureText(login, code), code);
    }
    Json payload = answer.value_or(Json::object());
    checkBusiness(payload, login);
    co_return payload;
}

QCoro::Task<Json> ApiClient::login(QString email, QString password) {
    co_await ensureReady();
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    const Json payload = co_await postWithBusinessChecks(Action::Login, QStringLiteral("/short/login"), body);

    const auto auth = textOfPayloadOrData(payload, "auth_data");
    const auto token = textOfPayloadOrData(payload, "token");
    if (auth && !auth->isEmpty()) {
        co_await authStore_.saveAuthData(*auth);
        authData_ = auth;
        ++authChanges_;
        storedAuth_.reset();
        gateway_->setAuth(auth);
        if (token)
            co_await tokenStore_.saveToken(*token);
        Json result = Json::object();
        result["auth_data"] = auth->toStdString();
        result["raw"] = payload;
        co_return result;
    }
    const Json& data = dataOf(payload);
    auto code = integerAt(payload, "code");
    if (!code)
        code = integerAt(data, "code");
    if (!code)
        code = integerAt(payload, "status");
    if (const auto refusal = extractAuthFirstError(payload))
        refuse(*refusal, code);
    throw ApiBusinessException(QCoreApplication::translate("ApiClient", "登录失败"), code);
}

QCoro::Task<Json> ApiClient::registerAccount(QString email, QString password, QString inviteCode) {
    co_await ensureReady();
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    // An empty invite code is left out of the body instead of being sent as empty text.
    if (!inviteCode.isEmpty())
        body["invite_code"] = inviteCode.toStdString();
    const Json payload =
        co_await postWithBusinessChecks(Action::Register, QStringLiteral("/short/register"), body);

    Json result = Json::object();
    const auto auth = textOfPayloadOrData(payload, "auth_data");
    // Unlike at login, a missing authorization is no failure here: the account is reported to the
    // caller but the login state stays as it was.
    if (auth && !auth->isEmpty()) {
        co_await authStore_.saveAuthData(*auth);
        authData_ = auth;
        ++authChanges_;
        storedAuth_.reset();
        gateway_->setAuth(auth);
    }
    if (auth)
        result["auth_data"] = auth->toStdString();
    if (const auto message = extractApiMessage(payload))
        result["message"] = message->toStdString();
    result["raw"] = payload;
    co_return result;
}

QCoro::Task<> ApiClient::forgetAuth(bool clearToken) {
    // The store is cleared first, so a failure there leaves the login intact in memory and in the
    // gateway. The listener runs last and finds the login already forgotten.
    co_await authStore_.clear();
    authData_.reset();
    ++authChanges_;
    storedAuth_.reset();
    gateway_->setAuth(std::nullopt);
    if (clearToken)
        co_await tokenStore_.clearToken();
    if (logoutListener_)
        logoutListener_();
}

QCoro::Task<bool> ApiClient::checkLogin() {
    co_await ensureReady();
    std::optional<Json> answer;
    // The exception is kept for later because co_await is not allowed inside a catch handler, and
    // forgetting the login has to be awaited.
    std::exception_ptr failure;
    try {
        answer = co_await get(QStringLiteral("/ck"), authHeader(), CallKind::Read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Only 403 means that the service no longer knows the login. A 500 or a lost connection
        // says nothing about it, so the login is kept and the caller gets the error.
        if (extractStatus(failure) != 403)
            std::rethrow_exception(failure);
        co_await forgetAuth(false);
        co_return false;
    }
    const Json payload = answer.value_or(Json::object());
    const Json& own = lenient::member(payload, "is_login");
    const Json& flag = own.is_null() ? lenient::member(dataOf(payload), "is_login") : own;
    if (!flag.is_null() && !flag.is_boolean())
        throw PayloadTypeError("\"is_login\" is not a boolean");
    const auto token = textOfPayloadOrData(payload, "token");
    // An explicit false also clears the token, which the 403 path and logout() keep. A missing
    // flag returns false yet leaves the stored login alone.
    if (flag.is_boolean() && !flag.get<bool>()) {
        co_await forgetAuth(true);
    } else if (flag.is_boolean() && token && !token->isEmpty()) {
        co_await tokenStore_.saveToken(*token);
    }
    co_return flag.is_boolean() && flag.get<bool>();
}

QCoro::Task<std::optional<Json>> ApiClient::fetchBootstrap() {
    co_await ensureReady();
    co_return co_await get(QStringLiteral("/api/v1/user/bootstrap"), authHeader(), CallKind::Read);
}

QCoro::Task<bool> ApiClient::refreshDomains() {
    co_await ensureReady();
    try {
        const Json payload =
            (co_await get(QStringLiteral("/getdns"), std::nullopt, CallKind::Read)).value_or(Json::object());
        const Json& configInfo = lenient::member(payload, "o");
        // Passed on before the domains are examined, so the sink gets it even when this call ends
        // in false.
        if (configInfo.is_object() && configInfoSink_)
            configInfoSink_(configInfo);
        const Json& domains = lenient::member(payload, "domains");
        if (!domains.is_null() && !domains.is_array())
            throw PayloadTypeError("\"domains\" is not a list");
        // An empty or absent list is not saved, so it cannot replace the domains already held.
        if (!domains.is_array() || domains.empty())
            co_return false;
        co_await gateway_->saveDomainsFromGetdns(domains);
        co_return true;
    } catch (const TransportError&) {
        // Caught ahead of the general handler so that the caller learns of a transport failure
        // instead of seeing a plain false.
        throw;
    } catch (const std::exception& e) {
        log(kTag, QStringLiteral("refreshDomains failed: %1").arg(QString::fromUtf8(e.what())));
        co_return false;
    }
}

QCoro::Task<std::optional<Json>> ApiClient::saveInvite() {
    co_await ensureReady();
    const auto payload =
        co_await get(QStringLiteral("/api/v1/user/invite/save"), authHeader(), CallKind::Write);
    if (!payload)
        co_return std::nullopt;
    const Json& data = lenient::member(*payload, "data");
    co_return data.is_object() ? data : *payload;
}

QCoro::Task<std::optional<QString>> ApiClient::saveOrder(QString period) {
    co_await ensureReady();
    Json body = Json::object();
    // The plan is fixed and only the period varies; it is a price key such as month_price.
    body["plan_id"] = 2;
    body["period"] = period.toStdString();
    const Json payload = (co_await post(QStringLiteral("/api/v1/user/order/save"), body, authHeader()))
                             .value_or(Json::object());
    // A non-empty text in "data" wins: {"data":"A1","trade_no":"B2"} gives A1. With "data" empty
    // or of another type the result is B2.
    if (const auto data = lenient::textOf(lenient::member(payload, "data")); data && !data->isEmpty())
        co_return data;
    co_return lenient::textFormOf(lenient::member(payload, "trade_no"));
}

QCoro::Task<std::optional<QString>> ApiClient::checkoutOrder(qint64 methodId, QString tradeNo) {
    co_await ensureReady();
    Json body = Json::object();
    body["trade_no"] = tradeNo.toStdString();
    body["method"] = methodId;
    const Json payload =
        (co_await post(QStringLiteral("/api/v1/user/order/checkoutpost"), body, authHeader()))
            .value_or(Json::object());
    co_return lenient::textFormOf(lenient::member(payload, "data"));
}

QCoro::Task<std::optional<QString>> ApiClient::peekAuthData() {
    // Once ready, authData_ is decisive, and no value then means that nobody is logged in.
    if (isReady_ || authData_)
        co_return authData_;
    // Only the secure store knows; the route is not needed and goes on being primed meanwhile.
    const quint64 changes = authChanges_;
    const auto alive = alive_;
    const auto load = storedAuth();
    std::optional<QString> stored = co_await *load;
    // With the client gone its counter cannot be consulted, so the value just read is returned as
    // it is.
    if (!*alive)
        co_return stored;
    // The value is only reported, not adopted; doInit() does that. After a change in the meantime
    // authData_ is the current one.
    co_return authChanges_ == changes ? stored : authData_;
}

QCoro::Task<> ApiClient::logout() {
    co_await forgetAuth(false);
}

QString ApiClient::baseUrl() const {
    // After initialisation this stays the address noted by doInit(), even if the gateway later
    // reports another.
    return resolvedBaseUrl_.value_or(gateway_->baseUrl());
}

} // namespace solvane
