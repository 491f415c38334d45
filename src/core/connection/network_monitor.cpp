#include "connection/network_monitor.h"

#include "infra/log.h"

#include <QDateTime>
#include <QNetworkInformation>

#include <chrono>

namespace solvane {
namespace {

constexpr std::chrono::seconds kTick{5};
// How far the wall clock may run ahead of the steady clock between ticks before it counts as a sleep.
constexpr qint64 kSleepGapMs = 10000;

} // namespace

void SystemNetworkMonitor::start() {
    if (tick_.isActive())
        return;
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QNetworkInformation* information = QNetworkInformation::instance();
        connect(information, &QNetworkInformation::reachabilityChanged, this,
                [this] { emit changed(QStringLiteral("network changed")); });
        connect(information, &QNetworkInformation::transportMediumChanged, this,
                [this] { emit changed(QStringLiteral("network changed")); });
    } else {
        log(QStringLiteral("Network Monitor"),
            QStringLiteral("No network information backend; only wakes from sleep are noticed"));
    }
    steady_.start();
    wallAtTick_ = QDateTime::currentMSecsSinceEpoch();
    tick_.setInterval(kTick);
    connect(&tick_, &QTimer::timeout, this, &SystemNetworkMonitor::checkForSleep);
    tick_.start();
}

void SystemNetworkMonitor::checkForSleep() {
    const qint64 steadyMs = steady_.restart();
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    const qint64 wallMs = wall - wallAtTick_;
    wallAtTick_ = wall;
    // If 60 s pass on the wall clock while the steady clock counts 5 s, the gap is 55000 ms and
    // the signal fires. A wall clock set forward by more than 10 s looks the same; one set back
    // lowers the gap.
    if (wallMs - steadyMs > kSleepGapMs)
        emit changed(QStringLiteral("resumed from sleep"));
}

} // namespace solvane
