#pragma once

#include "engine_control/engine_health.h"
#include "engine_control/singbox_alert_stream.h"
#include "engine_control/singbox_status_stream.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

namespace solvane {

class ClashApiService;
class SingBoxPlatform;

// The one entry point through which screens and controllers drive the engine: every operation makes sure the
// desktop engine platform is registered, then forwards to it. Platform errors pass through unchanged.
class SingBoxServiceAdapter {
public:
    SingBoxServiceAdapter() = delete;

    // Creates or re-creates the service from the configuration text.
    static QCoro::Task<> initialize(QString config);
    static QCoro::Task<> start();
    static QCoro::Task<> stop();
    // Drops the service, stopping it first if it runs.
    static QCoro::Task<> close();
    // "running" or "stopped".
    static QCoro::Task<QString> getStatus();
    // Whether a started service is still alive: running, its control API answering, its proxy accepting.
    static QCoro::Task<EngineHealth> checkHealth(std::chrono::milliseconds limit);
    static std::unique_ptr<SingBoxStatusStream> watchStatus();
    static std::unique_ptr<SingBoxAlertStream> alerts();
    // Selects `tag` in the selector group "节点选择".
    static QCoro::Task<> selectOutbound(QString tag);
    static ClashApiService& getClashApiService();
    static QCoro::Task<bool> checkVpnPermission();
    static QCoro::Task<bool> requestVpnPermission();
    static void ensurePlatformInitialized();

    // For tests only: forgets that registration was asked for (use with
    // SingBoxPlatform::resetInstanceForTesting).
    static void resetForTesting();

private:
    static SingBoxPlatform& platform();
};

} // namespace solvane
