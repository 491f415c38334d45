/*
 * Supplies the account page with its texts and switches and carries out its actions. The texts are
 * worked out from the app data on each read, and the change signals tell QML when to read again.
 * Switches write to the desktop preferences or the login entry and then signal. Logout, chat and
 * the official site are coroutines, because they wait for the network or for another page. The
 * global sites page is a child object that exists only while it is open.
 */
#include "pages/account_page_state.h"

#include "account/account_texts.h"
#include "account/api_client.h"
#include "app_data/app_data_controller.h"
#include "client_context.h"
#include "connection/connection_controller.h"
#include "diagnostics/diagnostics_report.h"
#include "infra/log.h"
#include "infra/translations.h"
#include "pages/account_links.h"
#include "pages/support_chat_entry.h"
#include "services/navigator.h"
#include "services/notifier.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

namespace solvane::app {
namespace {

constexpr int kNoticeMs = 3000;
constexpr int kDiagnosticsNoticeMs = 6000;

} // namespace

AccountPageState::AccountPageState(ClientContext& context, AppServices services, QObject* parent)
    : QObject(parent), context_(context), services_(services), desktop_(context.preferences()) {
    AppDataController& appData = context_.appData();
    connect(&appData, &AppDataController::noticeChanged, this, &AccountPageState::noticeChanged);
    connect(&appData, &AppDataController::userInfoChanged, this, &AccountPageState::userInfoChanged);
    // The expiry line is made here: asked for again in the new language.
    connect(&Translations::instance(), &Translations::changed, this, &AccountPageState::userInfoChanged);
}

QString AccountPageState::announcement() const {
    return announcementText(context_.appData().notice());
}

// Gives "--" while there is no user info, and also when the info has no email that can be read as
// text.
QString AccountPageState::email() const {
    const auto& info = context_.appData().userInfo();
    const auto text = info ? lenient::textFormOf(lenient::member(*info, "email")) : std::nullopt;
    return text.value_or(QStringLiteral("--"));
}

// A default value stands for missing user info. Both the expiry line and the expired check read it
// here, so they judge the same value.
lenient::Json AccountPageState::expiredAt() const {
    const auto& info = context_.appData().userInfo();
    return info ? lenient::member(*info, "expired_at") : lenient::Json();
}

QString AccountPageState::expiryText() const {
    const lenient::Json value = expiredAt();
    const QString text = formatTimestamp(value);
    // Whether the note is added depends on the clock at the time of the read. No timer is set
    // here, so a shown line changes only when userInfoChanged makes QML read it again.
    return isExpired() ? tr("%1（已到期）").arg(text) : text;
}

bool AccountPageState::isExpired() const {
    // The qualified name is needed: inside the class, plain isExpired would find this method and
    // not the free function.
    return solvane::isExpired(expiredAt(), QDateTime::currentSecsSinceEpoch());
}

void AccountPageState::setLaunchAtLogin(bool on) {
    // The login entry is touched only when its state differs from the wish, so setting the same
    // value twice neither writes nor reports a failure.
    if (on != launchAtLogin_.isEnabled() && !launchAtLogin_.setEnabled(on)) {
        log(QStringLiteral("AccountPage"),
            QStringLiteral("could not change the login entry %1").arg(launchAtLogin_.location()));
        services_.notifier.show(on ? tr("无法设置开机启动") : tr("无法取消开机启动"), kNoticeMs,
                                Notifier::failure());
    }
    // Sent after a failure too, so that a switch the user has already moved reads the real state
    // again and goes back.
    emit switchesChanged();
}

void AccountPageState::setConnectOnLaunch(bool on) {
    desktop_.setConnectOnLaunch(on);
    emit switchesChanged();
}

void AccountPageState::setTunnelNotifications(bool on) {
    desktop_.setTunnelNotifications(on);
    emit switchesChanged();
}

QCoro::Task<> AccountPageState::logout() {
    QPointer<AccountPageState> self(this);
    // Stops a running tunnel first; a failure to stop does not hold up the logout.
    co_await context_.connection().shutdown();
    co_await context_.api().logout();
    // Comes after both waits, so the login page does not appear while the stop or the logout
    // request is still pending.
    if (self)
        services_.navigator.go(Navigator::login());
}

QCoro::Task<> AccountPageState::openSupportChat() {
    // The user record is built from the info as it is at this moment; the has_value flag lets the
    // builder tell missing info from an empty map.
    AppDataController& appData = context_.appData();
    co_await SupportChatEntry::open(
        context_.settings(), services_, this,
        SupportChatEntry::fromUserInfo(appData.userInfoMap(), appData.userInfo().has_value(),
                                       context_.settings().guestEmail, QDateTime::currentMSecsSinceEpoch()));
}

QCoro::Task<> AccountPageState::openOfficialSite() {
    QPointer<AccountPageState> self(this);
    // The lambda is a coroutine that reads its own capture after it starts. That holds because
    // AccountLinks keeps the function in its frame while it awaits the call.
    co_await AccountLinks::openOfficialSite(&context_.appData(), services_, this, [self]() -> QCoro::Task<> {
        // The page may have been deleted by the time the chat is asked for; then nothing is
        // opened.
        if (self)
            co_await self->openSupportChat();
    });
}

void AccountPageState::openBuyLink() {
    AccountLinks::openBuyLink(context_.appData(), services_);
}

// Returns the full path of the written file, or an empty string after a failure, which has by then
// been logged and shown to the user.
QString AccountPageState::exportDiagnostics() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Some systems name no download folder; the home folder takes its place.
    if (folder.isEmpty())
        folder = QDir::homePath();
    // The folder can be named without existing yet. For one that is already there this changes
    // nothing.
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(defaultDiagnosticsFileName());
    try {
        context_.writeDiagnostics(target);
    } catch (const DiagnosticsError& e) {
        log(QStringLiteral("Diagnostics"), QString::fromUtf8(e.what()));
        services_.notifier.show(tr("诊断信息导出失败"), kDiagnosticsNoticeMs, Notifier::failure());
        return {};
    }
    services_.notifier.show(tr("诊断信息已保存：%1").arg(QDir::toNativeSeparators(target)),
                            kDiagnosticsNoticeMs, Notifier::success());
    return target;
}

void AccountPageState::openGlobalSites() {
    // One page at a time: a second request while it is open keeps the existing page and its state.
    if (globalSites_)
        return;
    globalSites_ = new GlobalSitesPageState(context_.settings().globalSiteUrls, services_, this);
    connect(globalSites_, &GlobalSitesPageState::closed, this, [this] {
        // The page is still sending its closed signal here, so it must not be deleted at once.
        if (globalSites_)
            globalSites_->deleteLater();
        // Cleared before the signal, so QML reads null and lets go of the page before the event
        // loop deletes it.
        globalSites_ = nullptr;
        emit globalSitesChanged();
    });
    emit globalSitesChanged();
}

} // namespace solvane::app
