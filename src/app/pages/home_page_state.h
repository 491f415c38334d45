#pragma once

#include "account/vpn_server.h"
#include "engine_control/singbox_status.h"
#include "engine_control/singbox_status_stream.h"
#include "services/app_services.h"

#include <QCoroTask>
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
    HomePageState(AppDataController& appData, ConnectionController& connection, AppServices services,
                  VpnServer selectedServer, QObject* parent = nullptr);
    ~HomePageState() override;

    void setSelectedServer(VpnServer server);

    QString locationName() const { return selectedServer_.name(); }
    QString locationFlag() const { return selectedServer_.flag(); }
    bool locationIsSmart() const { return selectedServer_.isSmart(); }
    QString lastCheckText() const { return formatLastCheck(selectedServer_); }
    QString downloadText() const;
    QString uploadText() const;
    bool isConnected() const;
    bool isBusy() const;
    // formatElapsed of the connected time, "00:00" while disconnected.
    QString connectLabel() const;
    // "停止中..." or "启动中..." while busy, else empty; the direction is the one the busy spell began with,
    // so a stop does not read "启动中..." once the tunnel is down but the engine is still stopping.
    QString busyText() const;
    const std::optional<SingBoxStatus>& latestStatus() const { return latestStatus_; }

    // The connect button: toggles the connection when the account has a subscription, else asks for the
    // purchase dialog.
    Q_INVOKABLE void connectPressed();
    Q_INVOKABLE void openLocation();
    Q_INVOKABLE void openPremium();
    // After the page's first frame: the update check, then the background optimisation.
    void firstFrame();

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
    // Whether the current busy spell stops the tunnel (it was connected when the spell began).
    bool stopping_ = false;
    std::optional<SingBoxStatus> latestStatus_;
    std::unique_ptr<SingBoxStatusStream> statusSubscription_;
    bool updateCheckDone_ = false;
    bool optimizationTriggered_ = false;
};

} // namespace solvane::app
