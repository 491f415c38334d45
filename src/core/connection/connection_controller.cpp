#include "connection/connection_controller.h"

#include "app_data/app_data_controller.h"
#include "engine_control/clash_api_service.h"
#include "engine_control/singbox_service_adapter.h"
#include "infra/log.h"
#include "infra/preference_store.h"

#include <QPointer>

namespace solvane {
namespace {

const QString kShellTag = QStringLiteral("RootShell");
const QString kPendingTag = QStringLiteral("Pending Outbound");
const QString kLatencyTag = QStringLiteral("Node Latency Test");
constexpr int kNoticeMs = 4000;
constexpr int kLatencyNoticeMs = 2000;

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

} // namespace

ConnectionController::ConnectionController(AppDataController& appData,
                                           std::shared_ptr<PreferenceStore> preferences,
                                           ConnectionTiming timing, QObject* parent)
    : QObject(parent), appData_(appData), preferences_(std::move(preferences)), timing_(timing) {
    elapsedTimer_.setInterval(timing_.tick);
    connect(&elapsedTimer_, &QTimer::timeout, this, [this] {
        ++elapsedSeconds_;
        emit elapsedChanged();
    });
}

ConnectionController::~ConnectionController() = default;

QString ConnectionController::outboundTagOf(const VpnServer& server) {
    if (server.isSmart())
        return smartChoiceTag();
    return server.tag().value_or(server.name());
}

qint64 ConnectionController::displayedDelay(qint64 measured) {
    return (measured + 1) / 2;
}

void ConnectionController::setConnected(bool connected) {
    if (connected_ == connected)
        return;
    connected_ = connected;
    emit connectedChanged();
}

void ConnectionController::setBusy(bool busy) {
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

void ConnectionController::resetElapsed() {
    elapsedTimer_.stop();
    if (elapsedSeconds_ != 0) {
        elapsedSeconds_ = 0;
        emit elapsedChanged();
    }
}

void ConnectionController::toggleConnection() {
    if (busy_)
        return;
    if (connected_)
        disconnectTunnel();
    else
        connectTunnel();
}

QCoro::Task<bool> ConnectionController::connectTunnel() {
    if (busy_ || connected_)
        co_return connected_;
    setBusy(true);
    co_return co_await startServiceInBackground();
}

QCoro::Task<bool> ConnectionController::disconnectTunnel() {
    if (busy_ || !connected_)
        co_return connected_;
    setBusy(true);
    co_return co_await stopServiceInBackground();
}

QCoro::Task<> ConnectionController::syncInitialConnectionState() {
    bool running = false;
    try {
        running = co_await SingBoxServiceAdapter::getStatus() == QLatin1String("running");
    } catch (const std::exception& e) {
        log(kShellTag, QStringLiteral("getStatus failed: %1").arg(errorText(e)));
    }
    if (running == connected_)
        co_return;
    setConnected(running);
    resetElapsed();
    if (running)
        elapsedTimer_.start();
}

QCoro::Task<bool> ConnectionController::ensureVpnPermission() {
    try {
        if (co_await SingBoxServiceAdapter::checkVpnPermission())
            co_return true;
        co_return co_await SingBoxServiceAdapter::requestVpnPermission();
    } catch (const std::exception& e) {
        log(kShellTag, QStringLiteral("VPN permission check/request failed: %1").arg(errorText(e)));
        co_return false;
    }
}

QCoro::Task<bool> ConnectionController::startServiceInBackground() {
    const bool permitted = co_await ensureVpnPermission();
    if (!permitted) {
        setBusy(false);
        co_return false;
    }
    const std::optional<QString> configuration = appData_.optimizedConfigJson();
    if (!configuration || configuration->isEmpty()) {
        setBusy(false);
        emit notice(QStringLiteral("配置不可用，请先加载"), kNoticeMs, Tone::Normal);
        co_return false;
    }

    QString failure;
    try {
        log(kShellTag, QStringLiteral("Starting service in background..."));
        co_await SingBoxServiceAdapter::initialize(*configuration);
        co_await SingBoxServiceAdapter::start();
        co_await applyPendingOutboundSelection();
    } catch (const std::exception& e) {
        failure = errorText(e);
        log(kShellTag,
            QStringLiteral("Failed to start service: %1\n%2")
                .arg(failure, QStringLiteral("at ConnectionController::startServiceInBackground")));
    }
    if (!failure.isNull()) {
        setConnected(false);
        setBusy(false);
        resetElapsed();
        emit notice(QStringLiteral("启动失败：%1").arg(failure), kNoticeMs, Tone::Normal);
        co_return false;
    }
    setConnected(true);
    setBusy(false);
    resetElapsed();
    elapsedTimer_.start();
    log(kShellTag, QStringLiteral("Service started successfully"));
    co_return true;
}

QCoro::Task<bool> ConnectionController::stopServiceInBackground() {
    QString failure;
    try {
        log(kShellTag, QStringLiteral("Stopping service in background..."));
        co_await SingBoxServiceAdapter::stop();
    } catch (const std::exception& e) {
        failure = errorText(e);
        log(kShellTag, QStringLiteral("Failed to stop service: %1\n%2")
                           .arg(failure, QStringLiteral("at ConnectionController::stopServiceInBackground")));
    }
    if (!failure.isNull()) {
        setBusy(false);
        emit notice(QStringLiteral("停止失败：%1").arg(failure), kNoticeMs, Tone::Normal);
        co_return true;
    }
    setConnected(false);
    setBusy(false);
    resetElapsed();
    log(kShellTag, QStringLiteral("Service stopped successfully"));
    co_return false;
}

QCoro::Task<bool> ConnectionController::waitForControlApi(int polls) {
    ClashApiService& api = SingBoxServiceAdapter::getClashApiService();
    for (int attempt = 0; attempt < polls && !api.isInitialized(); ++attempt)
        co_await delay(timing_.apiReadyPoll);
    co_return api.isInitialized();
}

QCoro::Task<> ConnectionController::applyPendingOutboundSelection() {
    try {
        const std::optional<QString> tag = preferences_->getString(pendingTagKey());
        const QString country = preferences_->getString(pendingCountryKey()).value_or(QString());
        if (!tag) {
            log(kPendingTag, QStringLiteral("No pending selection"));
            co_return;
        }
        log(kPendingTag, QStringLiteral("Found pending selection: %1 (%2)").arg(*tag, country));
        const bool ready = co_await waitForControlApi(timing_.pendingSelectionPolls);
        if (!ready) {
            log(kPendingTag, QStringLiteral("ClashAPI not initialized after 3s, skip"));
            co_return;
        }
        log(kPendingTag, QStringLiteral("Switching to: %1").arg(*tag));
        co_await SingBoxServiceAdapter::selectOutbound(*tag);
        const int measured = co_await SingBoxServiceAdapter::getClashApiService().testProxyDelay(*tag);
        if (measured > 0) {
            const qint64 shown = displayedDelay(measured);
            log(kPendingTag, QStringLiteral("Latency test: %1 ms (display: %2 ms)").arg(measured).arg(shown));
            emit notice(QStringLiteral("已切换至 %1 (延迟: %2 ms)").arg(country).arg(shown), kLatencyNoticeMs,
                        Tone::Success);
        }
        preferences_->remove(pendingTagKey());
        preferences_->remove(pendingCountryKey());
        log(kPendingTag, QStringLiteral("Applied and cleared pending selection"));
    } catch (const std::exception& e) {
        log(kPendingTag, QStringLiteral("Failed to apply pending selection: %1").arg(errorText(e)));
    }
}

QCoro::Task<> ConnectionController::testSelectedNodeLatency(VpnServer node) {
    try {
        const QString name = outboundTagOf(node);
        const bool ready = co_await waitForControlApi(timing_.latencyTestPolls);
        if (!ready) {
            log(kLatencyTag, QStringLiteral("ClashAPI not initialized after 2s"));
            co_return;
        }
        log(kLatencyTag, QStringLiteral("Testing latency for: %1").arg(name));
        const int measured = co_await SingBoxServiceAdapter::getClashApiService().testProxyDelay(name);
        if (measured < 1) {
            log(kLatencyTag, QStringLiteral("%1 test failed or timed out").arg(name));
            co_return;
        }
        const qint64 shown = displayedDelay(measured);
        log(kLatencyTag,
            QStringLiteral("%1 latency: %2 ms (display: %3 ms)").arg(name).arg(measured).arg(shown));
        emit notice(QStringLiteral("%1 延迟: %2 ms").arg(node.name()).arg(shown), kLatencyNoticeMs,
                    Tone::Success);
    } catch (const std::exception& e) {
        log(kLatencyTag, QStringLiteral("Failed to test latency: %1").arg(errorText(e)));
    }
}

QCoro::Task<> ConnectionController::shutdown() {
    try {
        if (co_await SingBoxServiceAdapter::getStatus() == QLatin1String("running")) {
            log(kShellTag, QStringLiteral("Stopping service before exit..."));
            co_await SingBoxServiceAdapter::stop();
        }
    } catch (const std::exception& e) {
        log(kShellTag, QStringLiteral("Failed to stop service before exit: %1").arg(errorText(e)));
    }
    setConnected(false);
    setBusy(false);
    resetElapsed();
}

} // namespace solvane
