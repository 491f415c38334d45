#pragma once

#include "account/vpn_server.h"
#include "connection/network_monitor.h"
#include "engine_control/singbox_alert_stream.h"
#include "infra/coro.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace solvane {

class AppDataController;
class PreferenceStore;

// Waits of the connection flow; the defaults are the production values, tests shrink them.
struct ConnectionTiming {
    std::chrono::milliseconds tick{1000};            // the elapsed-time counter
    std::chrono::milliseconds apiReadyPoll{100};     // while waiting for the control API's port and secret
    int pendingSelectionPolls = 30;                  // at most 3 s before a pending choice is given up
    int latencyTestPolls = 20;                       // at most 2 s before a latency test is given up
    std::chrono::milliseconds healthInterval{2000};  // liveness checks while connected
    std::chrono::milliseconds healthLimit{1500};     // each part of one liveness check
    std::chrono::milliseconds recoveryBackoff{1000}; // after the first failed restart; doubles after each
    std::chrono::milliseconds recoveryBackoffMax{30000};
    int recoveryAttempts = 5; // restarts before recovery gives up
};

// The tunnel's whole life, owned in one place: connect, disconnect, live node switch, logout and quit all go
// through this state machine, and while connected it watches the engine (its service, control API and local
// proxy) and restarts it with the same configuration and node when it dies. Every operation takes a new
// generation; a step of an older one that resumes afterwards only cleans up after itself and changes
// nothing. Outcomes a user should see are emitted as notices; the controller never shows anything itself.
// One instance per process, owned by the composition root.
class ConnectionController : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString failureReason READ failureReason NOTIFY stateChanged)
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(bool switching READ isSwitching NOTIFY switchingChanged)
    Q_PROPERTY(int elapsedSeconds READ elapsedSeconds NOTIFY elapsedChanged)

public:
    enum class Tone { Normal, Success };
    Q_ENUM(Tone)
    enum class State { Disconnected, Connecting, Connected, Reconnecting, Disconnecting, Failed };
    Q_ENUM(State)
    // What a node choice did: switched the running tunnel, or was kept for the next connect.
    enum class Choice { Switched, Stored };

    static QString pendingTagKey() { return QStringLiteral("pending_outbound_tag"); }
    static QString pendingCountryKey() { return QStringLiteral("pending_outbound_country"); }
    static QString smartChoiceTag() { return QStringLiteral("自动选择"); }

    // `monitor` reports network changes and wakes from sleep; the system's own when none is given.
    ConnectionController(AppDataController& appData, std::shared_ptr<PreferenceStore> preferences,
                         ConnectionTiming timing = {}, std::shared_ptr<NetworkMonitor> monitor = nullptr,
                         QObject* parent = nullptr);
    ~ConnectionController() override;

    State state() const { return state_; }
    // Why the state is Failed ("启动失败：…", "停止失败：…", or why recovery gave up); empty otherwise.
    const QString& failureReason() const { return failureReason_; }
    // The tunnel is up: Connected.
    bool isConnected() const { return state_ == State::Connected; }
    // A start or a stop runs: Connecting or Disconnecting.
    bool isBusy() const { return state_ == State::Connecting || state_ == State::Disconnecting; }
    // The engine may hold a configuration: anything but Disconnected and Failed.
    bool isEngineInUse() const { return state_ != State::Disconnected && state_ != State::Failed; }
    bool isSwitching() const { return switching_; }
    int elapsedSeconds() const { return elapsedSeconds_; }
    // The English name of a state, for logs and machine-readable output ("Reconnecting").
    static QString nameOf(State state);
    // The name of a state in the interface language.
    static QString shownNameOf(State state);

    // Connect when disconnected or failed, disconnect when connected or reconnecting; ignored while a start
    // or stop runs.
    Q_INVOKABLE void toggleConnection();
    // The same two operations for callers that wait for the outcome (the command line). Each returns whether
    // the tunnel is up afterwards; a call while busy returns the present state at once.
    QCoro::Task<bool> connectTunnel();
    QCoro::Task<bool> disconnectTunnel();
    // Takes the state from the engine's status (a tunnel left running by this process).
    QCoro::Task<> syncInitialConnectionState();
    // A node chosen by the user: switched at once while connected, else kept as the pending choice for the
    // next connect. Throws the engine's error when the switch fails (the running node is unchanged) and
    // SwitchInProgress while another switch runs.
    QCoro::Task<Choice> chooseNode(VpnServer node);
    // Measures the chosen node through the control API and announces half the delay.
    QCoro::Task<> testSelectedNodeLatency(VpnServer node);
    // Ends the tunnel for logout and quit: cancels a start at whatever step it is, stops recovery and the
    // engine, and waits at most `limit` for the stop. Ends Disconnected, or Failed when the engine refused to
    // stop (a later shutdown tries again). Never fails.
    QCoro::Task<> shutdown(std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // The outbound tag of a location: the smart choice's group, else its tag, else its name.
    static QString outboundTagOf(const VpnServer& server);
    // Half the measured delay, halves rounded up (101 ms → 51 ms).
    static qint64 displayedDelay(qint64 measured);

    class SwitchInProgress : public std::runtime_error {
    public:
        SwitchInProgress() : std::runtime_error("a node switch is already in progress") {}
    };

signals:
    void stateChanged();
    void connectedChanged();
    void busyChanged();
    void switchingChanged();
    void elapsedChanged();
    // Something for the user: text, how long to show it, and its tone.
    void notice(const QString& text, int durationMs, solvane::ConnectionController::Tone tone);

private:
    QCoro::Task<bool> startServiceInBackground(quint64 generation);
    QCoro::Task<bool> stopServiceInBackground(quint64 generation);
    QCoro::Task<> applyPendingOutboundSelection(quint64 generation);
    QCoro::Task<bool> ensureVpnPermission();
    QCoro::Task<bool> waitForControlApi(int polls);
    // Stops whatever a start that lost its generation may have left behind.
    QCoro::Task<> abandonStart();
    // Liveness while connected: `why` is for the log.
    QCoro::Task<> checkHealth(QString why);
    QCoro::Task<> recover(quint64 generation, QString problem);
    // Stops what is left of a lost engine; a failure is only logged.
    QCoro::Task<> stopLostEngine();
    void setState(State state, QString failureReason = {});
    void watchEngineAlerts();
    // Starts and restarts take the engine in turn: one waits until the one before has let go (also when that
    // one only cleans up after losing its generation).
    QCoro::Task<> claimEngine();
    void releaseEngine();
    // Lets go of the engine when a start ends, however it ends; harmless once the controller is gone.
    class EngineClaim {
    public:
        explicit EngineClaim(ConnectionController* owner) : owner_(owner) {}
        ~EngineClaim() {
            if (owner_)
                owner_->releaseEngine();
        }
        EngineClaim(const EngineClaim&) = delete;
        EngineClaim& operator=(const EngineClaim&) = delete;

    private:
        QPointer<ConnectionController> owner_;
    };
    bool isCurrent(quint64 generation) const { return generation == generation_; }
    void resetElapsed();

    AppDataController& appData_;
    std::shared_ptr<PreferenceStore> preferences_;
    ConnectionTiming timing_;
    std::shared_ptr<NetworkMonitor> monitor_;
    std::unique_ptr<SingBoxAlertStream> alerts_;
    State state_ = State::Disconnected;
    QString failureReason_;
    quint64 generation_ = 0;
    bool switching_ = false;
    bool checking_ = false;
    bool engineClaimed_ = false;
    Completion<void> engineReleased_;
    QString runningConfig_;                 // the configuration the running engine was started with
    std::optional<QString> activeOutbound_; // the node chosen in the running engine, none for its default
    int elapsedSeconds_ = 0;
    QTimer elapsedTimer_;
    QTimer healthTimer_;
};

} // namespace solvane
