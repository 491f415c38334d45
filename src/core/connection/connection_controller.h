#pragma once

#include "account/vpn_server.h"
#include "infra/coro.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

namespace solvane {

class AppDataController;
class PreferenceStore;

// Waits of the connection flow; the defaults are the production values, tests shrink them.
struct ConnectionTiming {
    std::chrono::milliseconds tick{1000};        // the elapsed-time counter
    std::chrono::milliseconds apiReadyPoll{100}; // while waiting for the control API's port and secret
    int pendingSelectionPolls = 30;              // at most 3 s before a pending choice is given up
    int latencyTestPolls = 20;                   // at most 2 s before a latency test is given up
};

// The connection as every front end sees it: connected and busy flags, elapsed time, start and stop of the
// engine without blocking the caller, the node choice made while disconnected applied after a start, and the
// latency of a newly chosen node. Outcomes a user should see are emitted as notices; the controller never
// shows anything itself. One instance per process, owned by the composition root.
class ConnectionController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(int elapsedSeconds READ elapsedSeconds NOTIFY elapsedChanged)

public:
    enum class Tone { Normal, Success };
    Q_ENUM(Tone)

    static QString pendingTagKey() { return QStringLiteral("pending_outbound_tag"); }
    static QString pendingCountryKey() { return QStringLiteral("pending_outbound_country"); }
    static QString smartChoiceTag() { return QStringLiteral("自动选择"); }

    ConnectionController(AppDataController& appData, std::shared_ptr<PreferenceStore> preferences,
                         ConnectionTiming timing = {}, QObject* parent = nullptr);
    ~ConnectionController() override;

    bool isConnected() const { return connected_; }
    bool isBusy() const { return busy_; }
    int elapsedSeconds() const { return elapsedSeconds_; }

    // Connect when disconnected, disconnect when connected; ignored while a start or stop runs.
    Q_INVOKABLE void toggleConnection();
    // The same two operations for callers that wait for the outcome (the command line). Each returns whether
    // the tunnel is up afterwards; a call while busy returns the present state at once.
    QCoro::Task<bool> connectTunnel();
    QCoro::Task<bool> disconnectTunnel();
    // Takes the connected flag from the engine's status (a tunnel left running by this process).
    QCoro::Task<> syncInitialConnectionState();
    // Measures the chosen node through the control API and announces half the delay.
    QCoro::Task<> testSelectedNodeLatency(VpnServer node);
    // Stops a running engine before the application quits; never fails.
    QCoro::Task<> shutdown();

    // The outbound tag of a location: the smart choice's group, else its tag, else its name.
    static QString outboundTagOf(const VpnServer& server);
    // Half the measured delay, halves rounded up (101 ms → 51 ms).
    static qint64 displayedDelay(qint64 measured);

signals:
    void connectedChanged();
    void busyChanged();
    void elapsedChanged();
    // Something for the user: text, how long to show it, and its tone.
    void notice(const QString& text, int durationMs, solvane::ConnectionController::Tone tone);

private:
    QCoro::Task<bool> startServiceInBackground();
    QCoro::Task<bool> stopServiceInBackground();
    QCoro::Task<> applyPendingOutboundSelection();
    QCoro::Task<bool> ensureVpnPermission();
    QCoro::Task<bool> waitForControlApi(int polls);
    void setConnected(bool connected);
    void setBusy(bool busy);
    void resetElapsed();

    AppDataController& appData_;
    std::shared_ptr<PreferenceStore> preferences_;
    ConnectionTiming timing_;
    bool connected_ = false;
    bool busy_ = false;
    int elapsedSeconds_ = 0;
    QTimer elapsedTimer_;
};

} // namespace solvane
