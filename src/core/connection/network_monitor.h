#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace solvane {

// Tells when the ground under a running tunnel may have moved: the network changed, or the system woke from
// sleep. Nothing is watched before the first start(), called when a tunnel first runs. This base class never
// fires by itself; tests emit changed() on it.
class NetworkMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Begins watching; later calls do nothing.
    virtual void start() {}

signals:
    // `reason` is for the log ("network changed", "resumed from sleep").
    void changed(const QString& reason);
};

// The system's monitor: reachability and transport changes from QNetworkInformation where the platform has a
// backend, and a wake from sleep, seen as the wall clock running ahead of the steady clock (which stops
// during sleep) between two ticks.
class SystemNetworkMonitor final : public NetworkMonitor {
    Q_OBJECT
public:
    using NetworkMonitor::NetworkMonitor;

    // Loads the platform's network information backend (a plugin that talks to the system's network
    // service: milliseconds that the window's start should not wait for) and starts the sleep tick.
    void start() override;

private:
    void checkForSleep();

    QTimer tick_;
    QElapsedTimer steady_;
    qint64 wallAtTick_ = 0;
};

} // namespace solvane
