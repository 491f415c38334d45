#pragma once

#include "engine_control/clash_api_service.h"
#include "engine_control/ffi/singbox_bindings.h"
#include "engine_control/local_proxy.h"
#include "engine_control/singbox_alert_stream.h"
#include "engine_control/singbox_platform.h"
#include "infra/coro.h"

#include <QString>

#include <memory>
#include <optional>

namespace solvane {

// The desktop engine platform: drives the core library in-process through its bindings, injects the local
// control-API settings into every configuration, and uses the control API for the start-up health check,
// live traffic and node selection. Used on every desktop system.
class SingBoxPlatformWindows final : public SingBoxPlatform {
public:
    // The control API client takes its stores and settings from the instance registry (PreferenceStore,
    // SecureStore, Settings), or the user's own when none are registered.
    SingBoxPlatformWindows();
    explicit SingBoxPlatformWindows(std::unique_ptr<ClashApiService> clashApi);
    ~SingBoxPlatformWindows() override;

    // Registers a new instance unless one is registered already.
    static void registerWith();

    QCoro::Task<> initConfig(QString config) override;
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> close() override;
    QCoro::Task<QString> status() override;
    QCoro::Task<EngineHealth> health(std::chrono::milliseconds limit) override;
    std::unique_ptr<SingBoxStatusStream> statusStream() override;
    std::unique_ptr<SingBoxAlertStream> alertStream() override;
    QCoro::Task<> selectOutbound(QString groupTag, QString outboundTag) override;
    QCoro::Task<bool> checkVpnPermission() override;
    QCoro::Task<bool> requestVpnPermission() override;

    ClashApiService& clashApiService() { return *clashApi_; }
    const QString& basePath() const { return basePath_; }
    const QString& workingPath() const { return workingPath_; }
    const QString& tempPath() const { return tempPath_; }

private:
    void ensureInitialized();
    void ensureSetup();
    // The library's last error, read right after a failed call.
    QString lastError() const;
    // `config` with the control API's settings written in (unchanged when that fails).
    QString withControlApi(const QString& config) const;
    // A new service handle for a configuration that already carries the control API's settings.
    void createService(const QString& effective);
    // Starts the service; once, when the control API's port has been taken, on a new port.
    void startServiceOnFreePort();
    QCoro::Task<> stopService();

    std::unique_ptr<SingBoxBindings> bindings_;
    bool loaded_ = false;
    bool setUp_ = false;
    bool running_ = false;
    void* service_ = nullptr;
    QString config_;                  // the configuration as given, before the control API's settings
    std::optional<LocalProxy> proxy_; // the local proxy that configuration opens
    SharedOperation<void> stopInFlight_;
    QString basePath_;
    QString workingPath_;
    QString tempPath_;
    std::unique_ptr<ClashApiService> clashApi_;
    SingBoxAlertStream alerts_;
};

} // namespace solvane
