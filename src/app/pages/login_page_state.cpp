/*
 * Holds the login form and takes the user from stored credentials to the home page. The start
 * method prefills the fields, and onLogin signs in, saves the credentials and loads the account
 * data before it navigates. Both are coroutines that can outlive the page, so they test a weak
 * pointer before touching members again. The legal texts share one sheet.
 */
#include "pages/login_page_state.h"

#include "account/api_client.h"
#include "account/secure_creds_store.h"
#include "app_data/app_data_controller.h"
#include "client_context.h"
#include "pages/account_links.h"
#include "pages/auth_failure_text.h"
#include "pages/support_chat_entry.h"
#include "services/navigator.h"
#include "services/notifier.h"

#include <QDateTime>
#include <QPointer>

namespace solvane::app {
namespace {

constexpr int kNoticeMs = 4000;

} // namespace

LoginPageState::LoginPageState(ClientContext& context, AppServices services, QString routerUsername,
                               QObject* parent)
    : QObject(parent), context_(context), services_(services), routerUsername_(std::move(routerUsername)) {}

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

QCoro::Task<> LoginPageState::start() {
    QPointer<LoginPageState> self(this);
    RememberedCredentials remembered;
    try {
        remembered = co_await SecureCredsStore(context_.secureStore()).read();
    } catch (...) {
    }
    if (!self)
        co_return;
    started_ = true;
    // Text the user typed while the store was read stays.
    if (username_.isEmpty() && password_.isEmpty()) {
        const QString username = remembered.username.value_or(QString());
        const QString password = remembered.password.value_or(QString());
        // The remembered pair is taken as a whole when either part is present, so a stored
        // password is not combined with the router's name.
        if (!username.isEmpty() || !password.isEmpty()) {
            username_ = username;
            password_ = password;
        } else {
            username_ = routerUsername_;
        }
    }
    emit changed();
}

QCoro::Task<> LoginPageState::onLogin() {
    // Ignores a second press while a login is running.
    if (isLoading_)
        co_return;
    QPointer<LoginPageState> self(this);
    isLoading_ = true;
    emit changed();
    // Both values are copied before the first wait, so edits made meanwhile do not change what is
    // saved. Spaces around the name are dropped, but the password is kept exactly as typed.
    const QString username = username_.trimmed();
    const QString password = password_;
    std::exception_ptr failure;
    try {
        co_await context_.api().login(username, password);
        // Saved after the server accepted the login, so rejected credentials do not replace stored
        // ones. A failure in the preload still shows an error, with the new credentials already
        // saved.
        co_await SecureCredsStore(context_.secureStore()).save(username, password);
        co_await context_.appData().preloadAll();
        if (!self)
            co_return;
        services_.navigator.go(Navigator::home());
        co_return;
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the exception is kept and turned
        // into text after the block.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    const QString message = co_await authFailureText(failure, context_);
    if (!self)
        co_return;
    services_.notifier.show(message, kNoticeMs, Notifier::failure());
    // Reset on failure so that the user can try again; the successful path leaves it set while
    // navigating away.
    isLoading_ = false;
    emit changed();
}

void LoginPageState::goRegister() {
    services_.navigator.go(Navigator::registration());
}

QCoro::Task<> LoginPageState::openSupportChat() {
    co_await SupportChatEntry::open(
        context_.settings(), services_, this,
        SupportChatEntry::fromField(username_, QDateTime::currentMSecsSinceEpoch()));
}

QCoro::Task<> LoginPageState::openOfficialSite() {
    QPointer<LoginPageState> self(this);
    co_await AccountLinks::openOfficialSite(&context_.appData(), services_, this, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->openSupportChat();
    });
}

void LoginPageState::showTerms() {
    const LegalDocument document = termsOfService();
    showDocSheet(document.title, document.text);
}

void LoginPageState::showPrivacy() {
    const LegalDocument document = privacyPolicy();
    showDocSheet(document.title, document.text);
}

// Takes its strings by value because callers do not wait: their local document is gone while the
// sheet is still open.
QCoro::Task<> LoginPageState::showDocSheet(QString title, QString text) {
    co_await docSheet_.show(std::move(title), std::move(text));
}

} // namespace solvane::app
