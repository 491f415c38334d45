/*
 * Runs the start-up sequence as coroutines: the VPN guard, then the stored login, then either the
 * preload and the home screen or the login page. A domain refresh runs beside the login check, and
 * only the paths for an invalid login or an error wait for it, up to a limit. The credential reads
 * start in the constructor and are shared, so later steps await the same tasks. The page can be
 * destroyed during an await, so a QPointer is tested before members are used again, and the
 * navigated flag keeps the page from leaving twice.
 */
#include "pages/splash_page_state.h"

#include "account/api_client.h"
#include "account/secure_creds_store.h"
#include "app_data/app_data_controller.h"
#include "client_context.h"
#include "infra/log.h"
#include "infra/translations.h"
#include "services/dialog_service.h"
#include "services/navigator.h"

#include <QPointer>

namespace solvane::app {
namespace {

const QString kTag = QStringLiteral("Splash");

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// The store is the process-wide one and outlives the read.
QCoro::Task<std::optional<QString>> readUsername(SecureStore* store) {
    // The temporary store lives in the coroutine frame until the awaited read has ended.
    co_return co_await SecureCredsStore(*store).readUsername();
}

} // namespace

SplashPageState::SplashPageState(ClientContext& context, AppServices services, Options options,
                                 QObject* parent)
    : QObject(parent), context_(context), services_(services), options_(std::move(options)) {
    // Both secure-store reads the start needs go out now: they travel to the system's credential store while
    // the window loads and draws its first frame.
    rememberedUsername();
    // bootstrap() awaits this same task, so the page asks for the stored login once.
    storedLogin_ = std::make_shared<SharedTask<std::optional<QString>>>(context_.api().peekAuthData());
    connect(&Translations::instance(), &Translations::changed, this, &SplashPageState::statusTextChanged);
}

// Adds the text as it is; callers bring their own leading line break.
void SplashPageState::append(const QString& piece) {
    addedLines_ += piece;
    emit statusTextChanged();
}

void SplashPageState::markNavigated() {
    navigated_ = true;
    emit navigatedChanged();
}

QCoro::Task<VpnBlockAction> SplashPageState::showBlockDialog() {
    emit otherVpnFound();
    DialogService::Request request;
    request.title = tr("检测到其他 VPN");
    request.text = tr("请先关闭设备上其他 VPN 服务，再打开 SolvaneVPN。");
    request.buttons = QStringList{tr("退出"), tr("我已关闭，重试")};
    request.primaryButton = 1;
    request.dismissible = false;
    const int choice = co_await services_.dialogs.ask(std::move(request));
    // Only button 1 retries. Any other result, including kDismissed when another dialog displaces
    // this one, means exit.
    co_return choice == 1 ? VpnBlockAction::retry : VpnBlockAction::exit;
}

// Failures end here in the log, so those waiting on the refresh see it finish either way.
QCoro::Task<> SplashPageState::safeRefreshDomains() {
    try {
        const bool ok = co_await context_.api().refreshDomains();
        log(kTag, QStringLiteral("refreshDomains ok=%1")
                      .arg(ok ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (const std::exception& e) {
        log(kTag, QStringLiteral("refreshDomains err: %1").arg(errorText(e)));
    }
}

QCoro::Task<> SplashPageState::waitForRefresh(std::shared_ptr<SharedTask<void>> refresh) {
    // The task is a parameter and not a capture: parameters are moved into the coroutine frame,
    // which then holds its own reference, while captures stay in the lambda object.
    auto wait = [](std::shared_ptr<SharedTask<void>> task) -> QCoro::Task<> { co_await *task; };
    try {
        co_await withTimeout(wait(std::move(refresh)), options_.refreshLimit,
                             QStringLiteral("domain refresh"));
    } catch (const std::exception&) {
        // The login page never waits longer than the limit, whatever the refresh does.
    }
}

// bootstrap() starts this without awaiting it, so an exception has to be caught here. After the
// await no member of the page is touched.
QCoro::Task<> SplashPageState::logoutQuietly() {
    try {
        co_await context_.api().logout();
    } catch (const std::exception& e) {
        log(kTag, QStringLiteral("logout failed: %1").arg(errorText(e)));
    }
}

QCoro::Task<> SplashPageState::goLogin() {
    if (navigated_)
        co_return;
    // Set before the first await, so a second call arriving while the username is read returns at
    // once.
    markNavigated();
    QPointer<SplashPageState> self(this);
    std::optional<QString> username;
    // The local pointer keeps the shared read alive even if the page goes away during the await.
    const auto remembered = rememberedUsername();
    try {
        // A failed read or no stored name still opens the login page, with an empty username.
        username = co_await *remembered;
    } catch (const std::exception& e) {
        log(kTag, QStringLiteral("reading the remembered username failed: %1").arg(errorText(e)));
    }
    if (self)
        services_.navigator.go(Navigator::login(),
                               {{QStringLiteral("username"), username.value_or(QString())}});
}

std::shared_ptr<SharedTask<std::optional<QString>>> SplashPageState::rememberedUsername() {
    // The constructor makes the first call, so goLogin() finds the read under way or already done.
    if (!rememberedUsername_)
        rememberedUsername_ =
            std::make_shared<SharedTask<std::optional<QString>>>(readUsername(&context_.secureStore()));
    return rememberedUsername_;
}

QCoro::Task<> SplashPageState::bootstrap() {
    QPointer<SplashPageState> self(this);
    VpnGuard::Context guard{[this] { return showBlockDialog(); }, options_.closeApplication,
                            options_.interfaceNames};
    const bool clear = co_await VpnGuard::ensureNoOtherVpnActive(std::move(guard));
    // Without a clear result the page stays where it is and nothing below starts.
    if (!clear || !self)
        co_return;

    const auto refresh = std::make_shared<SharedTask<void>>(safeRefreshDomains());
    try {
        const auto storedLogin = storedLogin_;
        const auto auth = co_await *storedLogin;
        if (!self)
            co_return;
        // With no stored login there is nothing to check, and the login page opens without waiting
        // for the refresh.
        if (!auth || auth->isEmpty()) {
            co_await goLogin();
            co_return;
        }
        log(kTag, QStringLiteral("peekAuthData -> len=%1").arg(auth->size()));
        const bool valid = co_await context_.api().checkLogin();
        if (!self)
            co_return;
        log(kTag,
            QStringLiteral("checkLogin -> %1").arg(valid ? QStringLiteral("true") : QStringLiteral("false")));
        append(QStringLiteral("\ncheckLogin: %1").arg(valid ? tr("有效") : tr("无效")));
        if (!valid) {
            co_await waitForRefresh(refresh);
            if (!self)
                co_return;
            // Not awaited, so the login page does not wait for the logout to finish.
            logoutQuietly();
            co_await goLogin();
            co_return;
        }
        AppDataController& appData = context_.appData();
        // The callback is kept by the controller and not by the page, so it holds a QPointer and
        // does nothing once the page is gone.
        appData.onCFProgress = [self](const QString& message) {
            if (self)
                self->append(QStringLiteral("\n") + message);
        };
        try {
            co_await appData.preloadAll();
        } catch (const std::exception& e) {
            // A failed preload is only logged; the login was valid, so the home screen opens all
            // the same.
            log(kTag, QStringLiteral("preloadAll error: %1").arg(errorText(e)));
        }
        // Reached after success and failure alike, and before the page is tested, so the callback
        // is removed even when the page is gone.
        appData.onCFProgress = nullptr;
        if (self && !navigated_) {
            markNavigated();
            services_.navigator.go(Navigator::home());
        }
        co_return;
    } catch (const std::exception& e) {
        // An exception while reading or checking the login leads to the login page without a
        // logout.
        log(kTag, QStringLiteral("bootstrap error: %1").arg(errorText(e)));
        if (self)
            append(tr("\n异常: %1").arg(errorText(e)));
    }
    if (!self)
        co_return;
    co_await waitForRefresh(refresh);
    if (self)
        co_await goLogin();
}

} // namespace solvane::app
