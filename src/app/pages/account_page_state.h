#pragma once

#include "pages/global_sites_page_state.h"
#include "services/app_services.h"
#include "services/desktop_preferences.h"
#include "services/launch_at_login.h"
#include "utils/lenient_json.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

namespace solvane {
class ClientContext;
} // namespace solvane

namespace solvane::app {

// The account tab: the announcement, the account line with logout, the expiry with the renew button once it
// has passed, and the entries for customer service, the global sites, the purchase platform and the
// official site. Everything follows the app data controller. Three switches belong to this desktop: start at
// login (minimised to the tray), connect once started, and tell the desktop about the tunnel while the window
// is out of sight.
class AccountPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString announcement READ announcement NOTIFY noticeChanged)
    Q_PROPERTY(QString email READ email NOTIFY userInfoChanged)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY userInfoChanged)
    Q_PROPERTY(bool expired READ isExpired NOTIFY userInfoChanged)
    Q_PROPERTY(solvane::app::GlobalSitesPageState* globalSites READ globalSites NOTIFY globalSitesChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY switchesChanged)
    Q_PROPERTY(bool connectOnLaunch READ connectOnLaunch WRITE setConnectOnLaunch NOTIFY switchesChanged)
    Q_PROPERTY(
        bool tunnelNotifications READ tunnelNotifications WRITE setTunnelNotifications NOTIFY switchesChanged)

public:
    AccountPageState(ClientContext& context, AppServices services, QObject* parent = nullptr);

    QString announcement() const;
    QString email() const;
    // formatTimestamp(expired_at), followed by "（已到期）" once it has passed.
    QString expiryText() const;
    bool isExpired() const;
    GlobalSitesPageState* globalSites() const { return globalSites_; }
    bool launchAtLogin() const { return launchAtLogin_.isEnabled(); }
    // A change the platform refuses leaves the switch as it was and says so.
    void setLaunchAtLogin(bool on);
    bool connectOnLaunch() const { return desktop_.connectOnLaunch(); }
    void setConnectOnLaunch(bool on);
    bool tunnelNotifications() const { return desktop_.tunnelNotifications(); }
    void setTunnelNotifications(bool on);

    Q_INVOKABLE void renew() { emit renewRequested(); }
    Q_INVOKABLE void logoutPressed() { logout(); }
    QCoro::Task<> logout();
    Q_INVOKABLE void supportChat() { openSupportChat(); }
    QCoro::Task<> openSupportChat();
    Q_INVOKABLE void officialSite() { openOfficialSite(); }
    QCoro::Task<> openOfficialSite();
    Q_INVOKABLE void openBuyLink();
    Q_INVOKABLE void openGlobalSites();
    // Writes the diagnostics archive for support into the user's download folder and says where
    // ("诊断信息已保存：{path}"), or that it failed ("诊断信息导出失败", the reason goes to the log); returns
    // the archive's path, empty after a failure.
    Q_INVOKABLE QString exportDiagnostics();

signals:
    void noticeChanged();
    void userInfoChanged();
    void globalSitesChanged();
    void switchesChanged();
    // The renew button: the shell opens the purchase dialog.
    void renewRequested();

private:
    lenient::Json expiredAt() const;

    ClientContext& context_;
    AppServices services_;
    QPointer<GlobalSitesPageState> globalSites_;
    LaunchAtLogin launchAtLogin_;
    DesktopPreferences desktop_;
};

} // namespace solvane::app
