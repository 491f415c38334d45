#include "pages/home_page_state.h"

#include "app_data/app_data_controller.h"
#include "config/app_version.h"
#include "connection/connection_controller.h"
#include "connection/traffic_texts.h"
#include "engine_control/singbox_service_adapter.h"
#include "infra/log.h"
#include "infra/translations.h"
#include "services/dialog_service.h"
#include "services/link_opener.h"
#include "services/notifier.h"
#include "utils/lenient_json.h"

#include <QDateTime>
#include <QPointer>
#include <QUrl>

namespace solvane::app {
namespace {

const QString kTag = QStringLiteral("HomePage");
// Divides timestamps in seconds from those in milliseconds: values up to this one are read as
// seconds.
constexpr qint64 kLastSecondsValue = 2000000000;
constexpr int kNoticeMs = 4000;

QString rateText(qint64 bytesPerSecond) {
    return formatBytes(bytesPerSecond) + QStringLiteral("/s");
}

} // namespace

HomePageState::HomePageState(AppDataController& appData, ConnectionController& connection,
                             AppServices services, VpnServer selectedServer, QObject* parent,
                             std::chrono::milliseconds optimizationRetry)
    : QObject(parent), appData_(appData), connection_(connection), services_(services),
      selectedServer_(std::move(selectedServer)), wasConnected_(connection.isConnected()),
      optimizationRetry_(optimizationRetry) {
    connect(&connection_, &ConnectionController::connectedChanged, this, &HomePageState::onConnectedChanged);
    connect(&connection_, &ConnectionController::stateChanged, this, &HomePageState::connectionChanged);
    connect(&connection_, &ConnectionController::elapsedChanged, this, &HomePageState::connectionChanged);
    // The busy text and the last-check line are made here: asked for again in the new language.
    connect(&Translations::instance(), &Translations::changed, this, &HomePageState::connectionChanged);
    connect(&Translations::instance(), &Translations::changed, this, &HomePageState::selectedServerChanged);
    if (wasConnected_)
        subscribeStatus();
}

HomePageState::~HomePageState() = default;

void HomePageState::setSelectedServer(VpnServer server) {
    if (server == selectedServer_)
        return;
    selectedServer_ = std::move(server);
    emit selectedServerChanged();
}

bool HomePageState::isConnected() const {
    return connection_.isConnected();
}

bool HomePageState::isBusy() const {
    // The state is tested for Reconnecting in addition to the controller's own busy flag, so the
    // page counts a restore as busy whatever that flag says.
    return connection_.isBusy() || connection_.state() == ConnectionController::State::Reconnecting;
}

QString HomePageState::downloadText() const {
    // The placeholder also covers the time between connecting and the first status sample.
    return isConnected() && latestStatus_ ? rateText(latestStatus_->download) : QStringLiteral("--/s");
}

QString HomePageState::uploadText() const {
    return isConnected() && latestStatus_ ? rateText(latestStatus_->upload) : QStringLiteral("--/s");
}

QString HomePageState::connectLabel() const {
    return isConnected() ? formatElapsed(std::chrono::seconds(connection_.elapsedSeconds()))
                         : QStringLiteral("00:00");
}

QString HomePageState::busyText() const {
    switch (connection_.state()) {
    case ConnectionController::State::Connecting:
        return tr("启动中...");
    case ConnectionController::State::Disconnecting:
        return tr("停止中...");
    case ConnectionController::State::Reconnecting:
        return tr("重连中...");
    default:
        return {};
    }
}

QString HomePageState::formatLastCheck(const VpnServer& server, const QTimeZone& zone) {
    if (server.isSmart())
        return tr("默认选择延迟最低的线路");
    const auto at = server.lastCheckAt();
    if (!at || *at <= 0)
        return tr("Last check: --");
    const qint64 ms = *at <= kLastSecondsValue ? *at * 1000 : *at;
    return tr("Last check: %1")
        .arg(QDateTime::fromMSecsSinceEpoch(ms, zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

void HomePageState::onConnectedChanged() {
    const bool connected = connection_.isConnected();
    // Acts only on a real transition, so a repeated signal with the same value neither replaces
    // the stream nor clears the latest sample.
    if (connected && !wasConnected_)
        subscribeStatus();
    else if (!connected && wasConnected_)
        unsubscribeStatus();
    wasConnected_ = connected;
    emit connectionChanged();
    emit trafficChanged();
}

void HomePageState::subscribeStatus() {
    statusSubscription_ = SingBoxServiceAdapter::watchStatus();
    connect(statusSubscription_.get(), &SingBoxStatusStream::status, this, [this](SingBoxStatus status) {
        latestStatus_ = status;
        emit trafficChanged();
    });
}

void HomePageState::unsubscribeStatus() {
    // Destroying the stream ends its signal connection, and clearing the sample keeps old rates
    // from showing at the start of the next connection.
    statusSubscription_.reset();
    latestStatus_.reset();
    emit trafficChanged();
}

void HomePageState::connectPressed() {
    // A subscription that is not loaded and one that is empty are treated alike: both lead to the
    // purchase request.
    const auto& subscription = appData_.subscribeData();
    if (subscription && !subscription->empty())
        emit toggleRequested();
    else
        emit premiumRequested();
}

void HomePageState::openLocation() {
    emit locationRequested();
}

void HomePageState::openPremium() {
    emit premiumRequested();
}

void HomePageState::firstFrame() {
    checkAppUpdate();
    triggerCFOptimization();
}

void HomePageState::becameCurrent() {
    checkAppUpdate();
    triggerCFOptimization();
}

QCoro::Task<> HomePageState::checkAppUpdate() {
    // Asked once per session, but only once the configuration has arrived to say what the latest version is.
    const auto& info = appData_.configInfo();
    if (updateCheckDone_ || !info)
        co_return;
    updateCheckDone_ = true;
    const lenient::Json config = *info;
    const auto latest = lenient::textFormOf(lenient::member(lenient::member(config, "version"), "android"));
    const auto link = lenient::textFormOf(lenient::member(config, "m"));
    if (!latest || latest->isEmpty() || *latest == currentAppVersion())
        co_return;
    QPointer<HomePageState> self(this);
    DialogService::Request request;
    request.title = tr("发现新版本");
    request.text = tr("当前版本：%1\n最新版本：%2\n是否前往更新？").arg(currentAppVersion(), *latest);
    request.buttons = QStringList{tr("稍后"), tr("前往更新")};
    request.primaryButton = 1;
    const int choice = co_await services_.dialogs.ask(std::move(request));
    if (!self || choice != 1 || !link || link->isEmpty())
        co_return;
    const QUrl url(*link);
    if (!LinkOpener::canOpen(url) || !services_.links.open(url))
        services_.notifier.show(tr("无法打开更新链接"), kNoticeMs);
}

void HomePageState::triggerCFOptimization() {
    // The first time, and again while no optimised configuration exists, at most once per retry interval.
    if (lastOptimization_.isValid() && lastOptimization_.elapsed() < optimizationRetry_.count())
        return;
    const auto& optimized = appData_.optimizedConfigJson();
    if (optimized && !optimized->isEmpty()) {
        // The timer is still invalid on the first pass, which limits this log line to one per page
        // even though later calls skip as well.
        if (!lastOptimization_.isValid())
            log(kTag, QStringLiteral("Already has optimized config, skip CF optimization"));
        lastOptimization_.start();
        return;
    }
    // Started before the work rather than after it, so calls made during the run are held back by
    // the interval, and a failed run is not repeated at once.
    lastOptimization_.start();
    log(kTag, QStringLiteral("No optimized config, performing CF optimization..."));
    runBackgroundOptimization();
}

// The caller does not await this task, so failures end here in the log and the next attempt is
// left to a later showing of the page.
QCoro::Task<> HomePageState::runBackgroundOptimization() {
    try {
        co_await appData_.performCFOptimization();
        log(kTag, QStringLiteral("CF optimization completed in background"));
    } catch (const OperationCancelled&) {
        // the client is shutting down: nothing more to say
    } catch (const std::exception& e) {
        log(kTag, QStringLiteral("CF optimization error: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace solvane::app
