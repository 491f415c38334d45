#pragma once

#include "account/vpn_server.h"
#include "engine_control/singbox_status.h"
#include "engine_control/singbox_status_stream.h"
#include "services/app_services.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <chrono>
#include <memory>
#include <optional>

namespace solvane {
class AppDataController;
class ConnectionController;
} // namespace solvane

namespace solvane::app {

// The home tab: the chosen location, live traffic rates while connected, the connect button, the one-time
// update check and the background edge optimisation. The connection itself belongs to the root shell, which
// handles the three requests this page raises.
class HomePageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString locationName READ locationName NOTIFY selectedServerChanged)
    Q_PROPERTY(QString locationFlag READ locationFlag NOTIFY selectedServerChanged)
    Q_PROPERTY(bool locationIsSmart READ locationIsSmart NOTIFY selectedServerChanged)
    Q_PROPERTY(QString lastCheckText READ lastCheckText NOTIFY selectedServerChanged)
    Q_PROPERTY(QString downloadText READ downloadText NOTIFY trafficChanged)
    Q_PROPERTY(QString uploadText READ uploadText NOTIFY trafficChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY connectionChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY connectionChanged)
    Q_PROPERTY(QString connectLabel READ connectLabel NOTIFY connectionChanged)
    Q_PROPERTY(QString busyText READ busyText NOTIFY connectionChanged)

public:
    // `optimizationRetry` is the least time between two optimisations started by this page.
    HomePageState(AppDataController& appData, ConnectionController& connection, AppServices services,
                  VpnServer selectedServer, QObject* parent = nullptr,
                  std::chrono::milliseconds optimizationRetry = std::chrono::minutes(1));
    ~HomePageState() override;

    void setSelectedServer(VpnServer server);

    // The smart choice is named in the interface language of the moment.
    QString locationName() const {
        return selectedServer_.isSmart() ? VpnServer::smartChoice().name() : selectedServer_.name();
    }
    QString locationFlag() const { return selectedServer_.flag(); }
    bool locationIsSmart() const { return selectedServer_.isSmart(); }
    QString lastCheckText() const { return formatLastCheck(selectedServer_); }
    QString downloadText() const;
    QString uploadText() const;
    bool isConnected() const;
    // Starting, stopping or reconnecting.
    bool isBusy() const;
    // formatElapsed of the connected time, "00:00" while disconnected.
    QString connectLabel() const;
    // "启动中...", "停止中..." or "重连中..." while the tunnel starts, stops or is being restored, else
    // empty.
    QString busyText() const;
    const std::optional<SingBoxStatus>& latestStatus() const { return latestStatus_; }

    // The connect button: toggles the connection when the account has a subscription, else asks for the
    // purchase dialog.
    Q_INVOKABLE void connectPressed();
    Q_INVOKABLE void openLocation();
    Q_INVOKABLE void openPremium();
    // After the page's first frame: the update check, then the background optimisation.
    void firstFrame();
    // The page is shown again (its tab chosen, the chooser closed): the update check when the configuration
    // came after the first frame, and the optimisation again when it left no optimised configuration.
    void becameCurrent();

    QCoro::Task<> checkAppUpdate();
    void triggerCFOptimization();

    static QString formatLastCheck(const VpnServer& server,
                                   const QTimeZone& zone = QTimeZone::systemTimeZone());

signals:
    void selectedServerChanged();
    void trafficChanged();
    void connectionChanged();
    void toggleRequested();
    void locationRequested();
    void premiumRequested();

private:
    void onConnectedChanged();
    void subscribeStatus();
    void unsubscribeStatus();
    QCoro::Task<> runBackgroundOptimization();

    AppDataController& appData_;
    ConnectionController& connection_;
    AppServices services_;
    VpnServer selectedServer_;
    bool wasConnected_ = false;
    std::optional<SingBoxStatus> latestStatus_;
    std::unique_ptr<SingBoxStatusStream> statusSubscription_;
    bool updateCheckDone_ = false;
    std::chrono::milliseconds optimizationRetry_;
    QElapsedTimer lastOptimization_; // since this page last started (or skipped) an optimisation
};

} // namespace solvane::app
