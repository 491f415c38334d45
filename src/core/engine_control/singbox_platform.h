#pragma once

#include "engine_control/engine_health.h"
#include "engine_control/singbox_alert_stream.h"
#include "engine_control/singbox_status_stream.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace solvane {

// Reading SingBoxPlatform::instance() before a platform is registered.
class PlatformStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The engine as the rest of the program sees it: give it a configuration, start and stop the tunnel, ask for
// its status, watch live traffic and switch the selected node. One instance is registered per process.
class SingBoxPlatform {
public:
    virtual ~SingBoxPlatform() = default;

    // The registered instance; throws PlatformStateError when none is registered.
    static SingBoxPlatform& instance();
    static bool isRegistered();
    // Registers the process-wide instance; throws PlatformStateError when one is already registered.
    static void registerInstance(std::unique_ptr<SingBoxPlatform> platform);
    // For tests only: drops the registered instance so the next registration starts afresh.
    static void resetInstanceForTesting();

    // Creates (or re-creates) the service from a sing-box configuration; does not start it.
    virtual QCoro::Task<> initConfig(QString config) = 0;
    virtual QCoro::Task<> start() = 0;
    // Stops the service and drops it.
    virtual QCoro::Task<> stop() = 0;
    // Drops the service, stopping it first if it runs.
    virtual QCoro::Task<> close() = 0;
    // "running" or "stopped": whether the service was started and not stopped since (see health for whether
    // it is still alive).
    virtual QCoro::Task<QString> status() = 0;
    // Checks each part of a service that should be running, each within `limit`. Never fails.
    virtual QCoro::Task<EngineHealth> health(std::chrono::milliseconds limit) = 0;
    // A new stream of live traffic readings for one listener.
    virtual std::unique_ptr<SingBoxStatusStream> statusStream() = 0;
    // Alerts of the engine; the desktop platform raises "traffic_lost" when its traffic connection to the
    // control API drops while monitoring (the core may have stopped).
    virtual std::unique_ptr<SingBoxAlertStream> alertStream() = 0;
    virtual QCoro::Task<> selectOutbound(QString groupTag, QString outboundTag) = 0;
    virtual QCoro::Task<bool> checkVpnPermission() = 0;
    virtual QCoro::Task<bool> requestVpnPermission() = 0;
};

} // namespace solvane
