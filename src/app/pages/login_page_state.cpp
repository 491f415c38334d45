#include "pages/login_page_state.h"

#include "client_context.h"
#include "controllers/app_data_controller.h"
#include "network/api_business_exception.h"
#include "network/api_client.h"
#include "network/network_error_formatter.h"
#include "network/secure_proxy.h"
#include "services/navigator.h"
#include "services/notifier.h"
#include "services/secure_creds_store.h"

#include <QPointer>

namespace solvane::app {
namespace {

constexpr int kNoticeMs = 4000;

} // namespace

LoginPageState::LoginPageState(ClientContext& context, AppServices services, QString username,
                               QObject* parent)
    : QObject(parent), context_(context), services_(services), username_(std::move(username)) {}

void LoginPageState::setUsername(const QString& value) {
    if (value == username_)
        return;
    username_ = value;
    emit changed();
}

void LoginPageState::setPassword(const QString& value) {
    if (value == password_)
        return;
    password_ = value;
    emit changed();
}

void LoginPageState::submit() {
    login();
}

QCoro::Task<> LoginPageState::login() {
    if (busy_)
        co_return;
    const QString email = username_.trimmed();
    if (email.isEmpty() || password_.isEmpty()) {
        services_.notifier.show(QStringLiteral("请输入邮箱和密码"), kNoticeMs);
        co_return;
    }
    QPointer<LoginPageState> self(this);
    const QString secret = password_;
    busy_ = true;
    emit changed();
    std::exception_ptr failure;
    try {
        co_await context_.api().login(email, secret);
        co_await SecureCredsStore(context_.secureStore()).save(email, secret);
        co_await context_.appData().preloadAll();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        services_.navigator.go(Navigator::home());
        co_return;
    }
    QString message;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiBusinessException& e) {
        message = e.message();
    } catch (...) {
    }
    if (message.isEmpty())
        message = co_await NetworkErrorFormatter::format(
            failure, context_.api().baseUrl(), NetworkErrorFormatter::RouteState::of(context_.spx()));
    if (!self)
        co_return;
    busy_ = false;
    emit changed();
    services_.notifier.show(message, kNoticeMs, Notifier::failure());
}

} // namespace solvane::app
