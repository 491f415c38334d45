#include "pages/register_page_state.h"

#include "account/api_client.h"
#include "account/secure_creds_store.h"
#include "app_data/app_data_controller.h"
#include "client_context.h"
#include "infra/log.h"
#include "pages/account_links.h"
#include "pages/auth_failure_text.h"
#include "pages/support_chat_entry.h"
#include "services/navigator.h"
#include "services/notifier.h"
#include "utils/lenient_json.h"

#include <QDateTime>
#include <QPointer>

namespace solvane::app {
namespace {

constexpr int kNoticeMs = 4000;

QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

RegisterPageState::RegisterPageState(ClientContext& context, AppServices services, QObject* parent)
    : QObject(parent), context_(context), services_(services) {}

// Shared by the four setters. The equality test stops a two-way binding that writes the same value
// back from raising changed() again.
void RegisterPageState::set(QString& field, const QString& value) {
    if (field == value)
        return;
    field = value;
    emit changed();
}

void RegisterPageState::toast(const QString& text) {
    services_.notifier.show(text, kNoticeMs);
}

QCoro::Task<> RegisterPageState::onRegister() {
    if (isLoading_)
        co_return;
    const QString email = email_.trimmed();
    const QString password = password_;
    const QString confirmation = confirmation_;
    const QString invite = inviteCode_.trimmed();
    if (email.isEmpty() || password.isEmpty()) {
        toast(tr("请输入邮箱/用户名与密码"));
        co_return;
    }
    if (password != confirmation) {
        toast(tr("两次输入的密码不一致"));
        co_return;
    }
    QPointer<RegisterPageState> self(this);
    isLoading_ = true;
    emit changed();
    std::exception_ptr failure;
    try {
        const auto answer = co_await context_.api().registerAccount(email, password, invite);
        co_await SecureCredsStore(context_.secureStore()).save(email, password);
        const bool loggedIn = !lenient::textAt(answer, "auth_data").value_or(QString()).isEmpty();
        if (!self)
            co_return;
        if (loggedIn) {
            try {
                co_await context_.api().saveInvite();
            } catch (...) {
                log(QStringLiteral("Register"), QStringLiteral("saveInvite error: %1\n%2")
                                                    .arg(errorText(std::current_exception()),
                                                         QStringLiteral("at RegisterPageState::onRegister")));
            }
            try {
                co_await context_.appData().preloadAll();
            } catch (...) {
                log(QStringLiteral("Register"), QStringLiteral("preloadAll after register error: %1\n%2")
                                                    .arg(errorText(std::current_exception()),
                                                         QStringLiteral("at RegisterPageState::onRegister")));
            }
            if (self)
                services_.navigator.go(Navigator::home());
            co_return;
        }
        toast(tr("注册成功，请登录"));
        services_.navigator.go(Navigator::login());
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    const QString message = co_await authFailureText(failure, context_);
    if (!self)
        co_return;
    toast(message);
    isLoading_ = false;
    emit changed();
}

void RegisterPageState::goLogin() {
    services_.navigator.go(Navigator::login());
}

QCoro::Task<> RegisterPageState::openSupportChat() {
    co_await SupportChatEntry::open(context_.settings(), services_, this,
                                    SupportChatEntry::fromField(email_, QDateTime::currentMSecsSinceEpoch()));
}

QCoro::Task<> RegisterPageState::openOfficialSite() {
    QPointer<RegisterPageState> self(this);
    // The callback holds a QPointer rather than relying on this, so it does nothing if it runs
    // after the page has been destroyed.
    co_await AccountLinks::openOfficialSite(&context_.appData(), services_, this, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->openSupportChat();
    });
}

void RegisterPageState::showTerms() {
    const LegalDocument document = termsOfService();
    docSheet_.show(document.title, document.text);
}

void RegisterPageState::showPrivacy() {
    const LegalDocument document = privacyPolicy();
    docSheet_.show(document.title, document.text);
}

} // namespace solvane::app
