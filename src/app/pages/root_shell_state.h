#pragma once

#include "account/vpn_server.h"
#include "engine_control/singbox_alert_stream.h"
#include "pages/account_page_state.h"
#include "pages/cf_optimization_dialog_state.h"
#include "pages/choose_location_page_state.h"
#include "pages/home_page_state.h"
#include "pages/premium_dialog_state.h"
#include "pages/settings_page_state.h"
#include "services/app_services.h"
#include "utils/lenient_json.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

namespace solvane {
class ClientContext;
} // namespace solvane

namespace solvane::app {

// Waits of the shell; the defaults are the production values, tests shrink them.
struct RootShellTiming {
    std::chrono::milliseconds dialogAutoClose{1000};   // after a successful optimisation
    std::chrono::milliseconds failedDialogClose{2000}; // after a failed one
};

// The main screen after login: three tabs, the node list kept in step with the app data, the selected node,
// the edge optimisation with its dialog after the first frame, and the location chooser. The connection
// itself is the process-wide ConnectionController; the shell shows its notices.
class RootShellState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int tabIndex READ tabIndex WRITE setTabIndex NOTIFY tabIndexChanged)
    Q_PROPERTY(solvane::app::HomePageState* home READ home CONSTANT)
    Q_PROPERTY(solvane::app::AccountPageState* account READ account CONSTANT)
    Q_PROPERTY(solvane::app::SettingsPageState* promotion READ promotion CONSTANT)
    Q_PROPERTY(solvane::app::PremiumDialogState* premiumDialog READ premiumDialog NOTIFY premiumDialogChanged)
    Q_PROPERTY(
        solvane::app::ChooseLocationPageState* locationPage READ locationPage NOTIFY locationPageChanged)
    Q_PROPERTY(solvane::app::CFOptimizationDialogState* optimizationDialog READ optimizationDialog NOTIFY
                   optimizationDialogChanged)

public:
    static constexpr int kHomeTab = 1;

    RootShellState(ClientContext& context, AppServices services, RootShellTiming timing = {},
                   QObject* parent = nullptr);
    ~RootShellState() override;

    int tabIndex() const { return tabIndex_; }
    void setTabIndex(int index);
    HomePageState* home() const { return home_; }
    AccountPageState* account() const { return account_; }
    SettingsPageState* promotion() const { return promotion_; }
    PremiumDialogState* premiumDialog() const { return premiumDialog_; }
    ChooseLocationPageState* locationPage() const { return locationPage_; }
    CFOptimizationDialogState* optimizationDialog() const { return optimizationDialog_; }
    const QList<VpnServer>& servers() const { return servers_; }
    const VpnServer& selectedServer() const { return selectedServer_; }

    // After the shell's first frame: the optimisation (once), then the home page's own first-frame work.
    void firstFrame();
    Q_INVOKABLE void openLocation();
    Q_INVOKABLE void openPremium();

    // The location list for a node list: the placeholders when empty, else one entry per node.
    static QList<VpnServer> mapNodes(const lenient::Json& nodes);
    // The selection after the list changed: a smart choice stays; a node stays when the new list holds it
    // (same id, or same name and address), as the new list's entry; otherwise the list's first entry.
    static VpnServer reselect(const QList<VpnServer>& servers, const VpnServer& selected);
    void syncServersFromNodeInfo();
    QCoro::Task<> performCFOptimizationIfNeeded();

signals:
    void tabIndexChanged();
    void locationPageChanged();
    void optimizationDialogChanged();
    // The purchase dialog was asked for; premiumDialog is then open.
    void premiumRequested();
    void premiumDialogChanged();

private:
    void setSelectedServer(VpnServer server);
    void onLocationFinished();

    ClientContext& context_;
    AppServices services_;
    RootShellTiming timing_;
    int tabIndex_ = kHomeTab;
    QList<VpnServer> servers_;
    VpnServer selectedServer_;
    HomePageState* home_;
    AccountPageState* account_;
    SettingsPageState* promotion_;
    QPointer<PremiumDialogState> premiumDialog_;
    QPointer<ChooseLocationPageState> locationPage_;
    QPointer<CFOptimizationDialogState> optimizationDialog_;
    std::unique_ptr<SingBoxAlertStream> alertSub_;
    bool firstFrameDone_ = false;
};

} // namespace solvane::app
