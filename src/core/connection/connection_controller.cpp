#include "connection/connection_controller.h"

#include "app_data/app_data_controller.h"
#include "engine_control/clash_api_service.h"
#include "engine_control/singbox_service_adapter.h"
#include "infra/log.h"
#include "infra/preference_store.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace solvane {
namespace {

const QString kShellTag = QStringLiteral("RootShell");
const QString kPendingTag = QStringLiteral("Pending Outbound");
const QString kLatencyTag = QStringLiteral("Node Latency Test");
const QString kWatchTag = QStringLiteral("Connection");
constexpr int kNoticeMs = 4000;
constexpr int kLatencyNoticeMs = 2000;

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

const char* stateName(ConnectionController::State state) {
    using State = ConnectionController::State;
    switch (state) {
    case State::Disconnected:
        return QT_TRANSLATE_NOOP("ConnectionState", "Disconnected");
    case State::Connecting:
        return QT_TRANSLATE_NOOP("ConnectionState", "Connecting");
    case State::Connected:
        return QT_TRANSLATE_NOOP("ConnectionState", "Connected");
    case State::Reconnecting:
        return QT_TRANSLATE_NOOP("ConnectionState", "Reconnecting");
    case State::Disconnecting:
        return QT_TRANSLATE_NOOP("ConnectionState", "Disconnecting");
    case State::Failed:
        return QT_TRANSLATE_NOOP("ConnectionState", "Failed");
    }
    return "";
}

} // namespace

ConnectionController::ConnectionController(AppDataController& appData,
                                           std::shared_ptr<PreferenceStore> preferences,
                                           ConnectionTiming timing, std::shared_ptr<NetworkMonitor> monitor,
                                           QObject* parent)
    : QObject(parent), appData_(appData), preferences_(std::move(preferences)), timing_(timing),
      monitor_(monitor ? std::move(monitor) : std::make_shared<SystemNetworkMonitor>()) {
    // The timers are only set up here; setState starts and stops them with the connection state.
    elapsedTimer_.setInterval(timing_.tick);
    connect(&elapsedTimer_, &QTimer::timeout, this, [this] {
        ++elapsedSeconds_;
        emit elapsedChanged();
    });
    healthTimer_.setInterval(timing_.healthInterval);
    connect(&healthTimer_, &QTimer::timeout, this, [this] { checkHealth(QStringLiteral("periodic check")); });
    connect(monitor_.get(), &NetworkMonitor::changed, this, [this](const QString& reason) {
        if (state_ == State::Connected)
            checkHealth(reason);
    });
}

ConnectionController::~ConnectionController() = default;

QString ConnectionController::nameOf(State state) {
    return QString::fromLatin1(stateName(state));
}

QString ConnectionController::shownNameOf(State state) {
    return QCoreApplication::translate("ConnectionState", stateName(state));
}

// A smart server stands for the shared automatic choice. Another server goes by its tag, or by its
// name when it has none.
QString ConnectionController::outboundTagOf(const VpnServer& server) {
    if (server.isSmart())
        return smartChoiceTag();
    return server.tag().value_or(server.name());
}

// Half of the measured time, rounded up: 100 gives 50, 101 gives 51, and 1 gives 1 rather than 0.
qint64 ConnectionController::displayedDelay(qint64 measured) {
    return (measured + 1) / 2;
}

void ConnectionController::setState(State state, QString failureReason) {
    if (state == state_ && failureReason == failureReason_)
        return;
    const bool wasConnected = isConnected();
    const bool wasBusy = isBusy();
    const State before = state_;
    state_ = state;
    failureReason_ = state == State::Failed ? std::move(failureReason) : QString();

    // The counter runs while connected, pauses while the tunnel is restored or being stopped (a refused stop
    // goes on counting), and starts from zero after every new start.
    if (state == State::Connected) {
        monitor_->start();
        if (before == State::Connecting || before == State::Disconnected)
            resetElapsed();
        elapsedTimer_.start();
        healthTimer_.start();
    } else {
        healthTimer_.stop();
        elapsedTimer_.stop();
        if (state != State::Reconnecting && state != State::Disconnecting)
            resetElapsed();
    }
    log(kWatchTag, QStringLiteral("State: %1 -> %2").arg(nameOf(before), nameOf(state)));
    emit stateChanged();
    if (wasConnected != isConnected())
        emit connectedChanged();
    if (wasBusy != isBusy())
        emit busyChanged();
}

// Also stops the timer, which is why setState starts it only after this call. A counter already at
// zero emits nothing.
void ConnectionController::resetElapsed() {
    elapsedTimer_.stop();
    if (elapsedSeconds_ != 0) {
        elapsedSeconds_ = 0;
        emit elapsedChanged();
    }
}

// The tasks are not awaited. QCoro tasks run at once up to their first suspension, so the state
// has already moved on when this returns, and a second toggle finds it busy and does nothing.
void ConnectionController::toggleConnection() {
    switch (state_) {
    case State::Disconnected:
    case State::Failed:
        connectTunnel();
        return;
    case State::Connected:
    case State::Reconnecting:
        disconnectTunnel();
        return;
    case State::Connecting:
    case State::Disconnecting:
        return;
    }
}

// When a tunnel is up or changing, this starts nothing and only reports whether it is connected.
QCoro::Task<bool> ConnectionController::connectTunnel() {
    if (state_ != State::Disconnected && state_ != State::Failed)
        co_return isConnected();
    // Taken before setState, whose signals may run code that begins something newer; this copy is
    // then outdated and the start notices it.
    const quint64 generation = ++generation_;
    setState(State::Connecting);
    co_return co_await startServiceInBackground(generation);
}

// The result tells whether the tunnel is up afterwards, so true from an actual stop means that the
// engine refused it.
QCoro::Task<bool> ConnectionController::disconnectTunnel() {
    if (state_ != State::Connected && state_ != State::Reconnecting)
        co_return isConnected();
    const quint64 generation = ++generation_;
    setState(State::Disconnecting);
    co_return co_await stopServiceInBackground(generation);
}

// Replaces the stream held so far. It is called after each successful start or restart, and when
// an engine is found already running.
void ConnectionController::watchEngineAlerts() {
    alerts_ = SingBoxServiceAdapter::alerts();
    connect(alerts_.get(), &SingBoxAlertStream::alert, this, [this](const SingBoxAlert& alert) {
        if (state_ == State::Connected)
            checkHealth(QStringLiteral("engine alert: %1").arg(alert.type));
    });
}

QCoro::Task<> ConnectionController::claimEngine() {
    // A loop, because one release can wake several waiters: the first to run takes the claim, and
    // the others must see that and wait again.
    while (engineClaimed_)
        co_await engineReleased_;
    engineClaimed_ = true;
    // A fresh completion, so that later waiters wait for this owner's release and not for the one
    // already completed.
    engineReleased_ = Completion<void>();
}

// The flag falls before the waiters are woken, since a resumed claimEngine tests it at once and
// would otherwise go back to waiting.
void ConnectionController::releaseEngine() {
    // A waiter resumed here may replace engineReleased_: setValue touches its state only before resuming.
    engineClaimed_ = false;
    engineReleased_.setValue();
}

// Adopts an engine that was already running. It notes the generation without raising it, so a
// start or stop begun during the query wins. A failed query counts as not running.
QCoro::Task<> ConnectionController::syncInitialConnectionState() {
    const quint64 generation = generation_;
    bool running = false;
    try {
        running = co_await SingBoxServiceAdapter::getStatus() == QLatin1String("running");
    } catch (const std::exception& e) {
        log(kShellTag, QStringLiteral("getStatus failed: %1").arg(errorText(e)));
    }
    // Only the state as it was before anything else began is taken from the engine.
    if (!isCurrent(generation) || (state_ != State::Disconnected && state_ != State::Connected))
        co_return;
    if (running && state_ == State::Disconnected) {
        watchEngineAlerts();
    }
    setState(running ? State::Connected : State::Disconnected);
}

// An error counts as a refusal. Awaiting the request inside the try, instead of handing its task
// to the caller, is what lets this handler catch its exception.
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

// Closes what an overtaken start brought up. An error is only logged, as no caller could act on
// it, and no member is used after the wait.
QCoro::Task<> ConnectionController::abandonStart() {
    log(kShellTag, QStringLiteral("Start cancelled, releasing what it started"));
    try {
        co_await SingBoxServiceAdapter::close();
    } catch (const std::exception& e) {
        log(kShellTag, QStringLiteral("Failed to release a cancelled start: %1").arg(errorText(e)));
    }
}

QCoro::Task<bool> ConnectionController::startServiceInBackground(quint64 generation) {
    QPointer<ConnectionController> self(this);
    const bool permitted = co_await ensureVpnPermission();
    if (!self || !isCurrent(generation))
        co_return false;
    if (!permitted) {
        setState(State::Disconnected);
        co_return false;
    }
    const std::optional<QString> configuration = appData_.optimizedConfigJson();
    if (!configuration || configuration->isEmpty()) {
        setState(State::Disconnected);
        emit notice(tr("配置不可用，请先加载"), kNoticeMs, Tone::Normal);
        co_return false;
    }

    // An earlier start that lost its generation may still be cleaning up: the engine is taken in turn.
    co_await claimEngine();
    if (!self)
        co_return false;
    const EngineClaim claim(this);
    if (!isCurrent(generation))
        co_return false;
    QString failure;
    try {
        log(kShellTag, QStringLiteral("Starting service in background..."));
        co_await SingBoxServiceAdapter::initialize(*configuration);
        if (self && isCurrent(generation)) {
            co_await SingBoxServiceAdapter::start();
            if (self && isCurrent(generation)) {
                activeOutbound_.reset();
                co_await applyPendingOutboundSelection(generation);
            }
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self)
        co_return false;
    if (!isCurrent(generation)) {
        // A stop, logout or quit came meanwhile: it owns the state now; this start only cleans up.
        co_await abandonStart();
        co_return false;
    }
    if (!failure.isNull()) {
        log(kShellTag,
            QStringLiteral("Failed to start service: %1\n%2")
                .arg(failure, QStringLiteral("at ConnectionController::startServiceInBackground")));
        const QString reason = tr("启动失败：%1").arg(failure);
        setState(State::Failed, reason);
        emit notice(reason, kNoticeMs, Tone::Normal);
        co_return false;
    }
    runningConfig_ = *configuration;
    watchEngineAlerts();
    setState(State::Connected);
    log(kShellTag, QStringLiteral("Service started successfully"));
    co_return true;
}

QCoro::Task<bool> ConnectionController::stopServiceInBackground(quint64 generation) {
    QPointer<ConnectionController> self(this);
    QString failure;
    try {
        log(kShellTag, QStringLiteral("Stopping service in background..."));
        co_await SingBoxServiceAdapter::stop();
    } catch (const std::exception& e) {
        failure = errorText(e);
        log(kShellTag, QStringLiteral("Failed to stop service: %1\n%2")
                           .arg(failure, QStringLiteral("at ConnectionController::stopServiceInBackground")));
    }
    if (!self || !isCurrent(generation))
        co_return false;
    if (!failure.isNull()) {
        // The engine still runs: the tunnel stays up and counting.
        setState(State::Connected);
        emit notice(tr("停止失败：%1").arg(failure), kNoticeMs, Tone::Normal);
        co_return true;
    }
    setState(State::Disconnected);
    log(kShellTag, QStringLiteral("Service stopped successfully"));
    co_return false;
}

// Polls until the control API is initialized, at most polls times apiReadyPoll: 10 polls of 200 ms
// make about 2 s. If it is ready already, there is no wait.
QCoro::Task<bool> ConnectionController::waitForControlApi(int polls) {
    ClashApiService& api = SingBoxServiceAdapter::getClashApiService();
    for (int attempt = 0; attempt < polls && !api.isInitialized(); ++attempt)
        co_await delay(timing_.apiReadyPoll);
    co_return api.isInitialized();
}

QCoro::Task<> ConnectionController::applyPendingOutboundSelection(quint64 generation) {
    QPointer<ConnectionController> self(this);
    try {
        const std::optional<QString> tag = preferences_->getString(pendingTagKey());
        const QString country = preferences_->getString(pendingCountryKey()).value_or(QString());
        if (!tag) {
            log(kPendingTag, QStringLiteral("No pending selection"));
            co_return;
        }
        log(kPendingTag, QStringLiteral("Found pending selection: %1 (%2)").arg(*tag, country));
        const bool ready = co_await waitForControlApi(timing_.pendingSelectionPolls);
        if (!self || !isCurrent(generation))
            co_return;
        if (!ready) {
            log(kPendingTag, QStringLiteral("ClashAPI not initialized after 3s, skip"));
            co_return;
        }
        log(kPendingTag, QStringLiteral("Switching to: %1").arg(*tag));
        co_await SingBoxServiceAdapter::selectOutbound(*tag);
        if (!self || !isCurrent(generation))
            co_return;
        activeOutbound_ = *tag;
        const int measured = co_await SingBoxServiceAdapter::getClashApiService().testProxyDelay(*tag);
        if (!self || !isCurrent(generation))
            co_return;
        if (measured > 0) {
            const qint64 shown = displayedDelay(measured);
            log(kPendingTag, QStringLiteral("Latency test: %1 ms (display: %2 ms)").arg(measured).arg(shown));
            emit notice(tr("已切换至 %1 (延迟: %2 ms)").arg(country).arg(shown), kLatencyNoticeMs,
                        Tone::Success);
        }
        preferences_->remove(pendingTagKey());
        preferences_->remove(pendingCountryKey());
        log(kPendingTag, QStringLiteral("Applied and cleared pending selection"));
    } catch (const std::exception& e) {
        log(kPendingTag, QStringLiteral("Failed to apply pending selection: %1").arg(errorText(e)));
    }
}

// Switches at once when connected, otherwise stores the choice for the next start. The node is
// taken by value because the coroutine outlives the caller's argument. A second call during a
// switch throws before it stores or changes anything.
QCoro::Task<ConnectionController::Choice> ConnectionController::chooseNode(VpnServer node) {
    const QString tag = outboundTagOf(node);
    if (switching_)
        throw SwitchInProgress();
    if (state_ != State::Connected) {
        log(QStringLiteral("Node Selection"),
            QStringLiteral("VPN not connected, saving selection for later: %1").arg(tag));
        // Overwrites an earlier stored choice, so only the last one is applied. The country key
        // holds the node's name, which the later notice shows.
        preferences_->setString(pendingTagKey(), tag);
        preferences_->setString(pendingCountryKey(), node.name());
        co_return Choice::Stored;
    }
    log(QStringLiteral("Node Selection"),
        QStringLiteral("VPN connected, switching immediately to: %1").arg(tag));
    QPointer<ConnectionController> self(this);
    const quint64 generation = generation_;
    switching_ = true;
    emit switchingChanged();
    // The exception is held back so that switching_ is reset and announced before the caller sees
    // it; thrown directly, it would leave later calls stuck on SwitchInProgress.
    std::exception_ptr failure;
    try {
        co_await SingBoxServiceAdapter::selectOutbound(tag);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return Choice::Switched;
    switching_ = false;
    emit switchingChanged();
    if (failure)
        std::rethrow_exception(failure);
    // If a stop or recovery began during the switch, the tag belongs to a run that is over and is
    // not recorded, though the result is still Switched.
    if (isCurrent(generation))
        activeOutbound_ = tag;
    co_return Choice::Switched;
}

QCoro::Task<> ConnectionController::testSelectedNodeLatency(VpnServer node) {
    QPointer<ConnectionController> self(this);
    try {
        const QString name = outboundTagOf(node);
        const bool ready = co_await waitForControlApi(timing_.latencyTestPolls);
        if (!self)
            co_return;
        if (!ready) {
            log(kLatencyTag, QStringLiteral("ClashAPI not initialized after 2s"));
            co_return;
        }
        log(kLatencyTag, QStringLiteral("Testing latency for: %1").arg(name));
        const int measured = co_await SingBoxServiceAdapter::getClashApiService().testProxyDelay(name);
        if (!self)
            co_return;
        if (measured < 1) {
            log(kLatencyTag, QStringLiteral("%1 test failed or timed out").arg(name));
            co_return;
        }
        const qint64 shown = displayedDelay(measured);
        log(kLatencyTag,
            QStringLiteral("%1 latency: %2 ms (display: %3 ms)").arg(name).arg(measured).arg(shown));
        emit notice(tr("%1 延迟: %2 ms").arg(node.name()).arg(shown), kLatencyNoticeMs, Tone::Success);
    } catch (const std::exception& e) {
        log(kLatencyTag, QStringLiteral("Failed to test latency: %1").arg(errorText(e)));
    }
}

// Timer, network and engine alerts can arrive together; checking_ lets one check run at a time and
// drops the others.
QCoro::Task<> ConnectionController::checkHealth(QString why) {
    if (checking_ || state_ != State::Connected)
        co_return;
    QPointer<ConnectionController> self(this);
    const quint64 generation = generation_;
    checking_ = true;
    // A failing check is confirmed by a second one before the engine counts as dead.
    EngineHealth health;
    for (int round = 0; round < 2; ++round) {
        try {
            health = co_await SingBoxServiceAdapter::checkHealth(timing_.healthLimit);
        } catch (const std::exception& e) {
            // Replaces the first round's result, so that a round that throws is not judged by an
            // older answer.
            health = EngineHealth{};
            log(kWatchTag, QStringLiteral("Health check failed: %1").arg(errorText(e)));
        }
        // The tunnel was stopped or replaced during the check, so the answer no longer matters.
        // checking_ must still be reset, or no later check would run.
        if (!self || !isCurrent(generation) || state_ != State::Connected) {
            if (self)
                checking_ = false;
            co_return;
        }
        if (health.alive())
            break;
    }
    checking_ = false;
    if (health.alive())
        co_return;
    log(kWatchTag, QStringLiteral("Engine lost (%1): %2").arg(why, health.problem()));
    // A new generation makes operations of the lost run give way. Recovery is not awaited and
    // carries on by itself after this check ends.
    const quint64 recovery = ++generation_;
    recover(recovery, health.problem());
}

// A lost engine may fail to stop properly; that is only logged, so the restart is attempted all
// the same.
QCoro::Task<> ConnectionController::stopLostEngine() {
    try {
        co_await SingBoxServiceAdapter::stop();
    } catch (const std::exception& e) {
        log(kWatchTag, QStringLiteral("Stopping the lost engine failed: %1").arg(errorText(e)));
    }
}

QCoro::Task<> ConnectionController::recover(quint64 generation, QString problem) {
    QPointer<ConnectionController> self(this);
    setState(State::Reconnecting);
    QString lastError = problem;
    // The first restart comes at once; each further one waits twice as long as the one before.
    auto wait = timing_.recoveryBackoff;
    for (int attempt = 1; attempt <= timing_.recoveryAttempts; ++attempt) {
        if (attempt > 1) {
            co_await delay(wait);
            if (!self || !isCurrent(generation))
                co_return;
            wait = std::min(wait * 2, timing_.recoveryBackoffMax);
        }
        log(kWatchTag, QStringLiteral("Restarting the engine (attempt %1/%2)")
                           .arg(attempt)
                           .arg(timing_.recoveryAttempts));
        co_await claimEngine();
        if (!self)
            co_return;
        const EngineClaim claim(this);
        if (!isCurrent(generation))
            co_return;
        QString failure;
        try {
            co_await stopLostEngine();
            if (!self || !isCurrent(generation))
                co_return;
            co_await SingBoxServiceAdapter::initialize(runningConfig_);
            if (!self || !isCurrent(generation)) {
                if (self)
                    co_await abandonStart();
                co_return;
            }
            co_await SingBoxServiceAdapter::start();
            if (self && isCurrent(generation) && activeOutbound_)
                co_await SingBoxServiceAdapter::selectOutbound(*activeOutbound_);
            if (self && isCurrent(generation)) {
                const EngineHealth health = co_await SingBoxServiceAdapter::checkHealth(timing_.healthLimit);
                if (!health.alive())
                    failure = health.problem();
            }
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        if (!self)
            co_return;
        if (!isCurrent(generation)) {
            co_await abandonStart();
            co_return;
        }
        if (failure.isNull()) {
            watchEngineAlerts();
            log(kWatchTag, QStringLiteral("Engine restarted, tunnel restored"));
            setState(State::Connected);
            co_return;
        }
        lastError = failure;
        log(kWatchTag, QStringLiteral("Restart %1/%2 failed: %3")
                           .arg(attempt)
                           .arg(timing_.recoveryAttempts)
                           .arg(failure));
    }
    co_await stopLostEngine();
    if (!self || !isCurrent(generation))
        co_return;
    const QString reason = tr("连接已断开，自动重连失败：%1").arg(lastError);
    setState(State::Failed, reason);
    emit notice(reason, kNoticeMs, Tone::Normal);
}

QCoro::Task<> ConnectionController::shutdown(std::optional<std::chrono::milliseconds> limit) {
    QPointer<ConnectionController> self(this);
    const quint64 generation = ++generation_;
    const bool engineMayRun = state_ != State::Disconnected;
    if (engineMayRun)
        setState(State::Disconnecting);
    QString failure;
    try {
        log(kShellTag, QStringLiteral("Stopping service before exit..."));
        if (limit)
            co_await withTimeout(SingBoxServiceAdapter::stop(), *limit,
                                 QStringLiteral("Stopping the engine"));
        else
            co_await SingBoxServiceAdapter::stop();
    } catch (const std::exception& e) {
        failure = errorText(e);
        log(kShellTag, QStringLiteral("Failed to stop service before exit: %1").arg(failure));
    }
    if (!self || !isCurrent(generation))
        co_return;
    if (failure.isNull())
        setState(State::Disconnected);
    else
        setState(State::Failed, tr("停止失败：%1").arg(failure));
}

} // namespace solvane
