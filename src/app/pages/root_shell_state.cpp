#include "pages/root_shell_state.h"

#include "app_data/app_data_controller.h"
#include "client_context.h"
#include "connection/connection_controller.h"
#include "engine_control/singbox_service_adapter.h"
#include "infra/log.h"
#include "pages/cf_optimization_dialog_state.h"
#include "pages/choose_location_page_state.h"
#include "pages/home_page_state.h"
#include "services/notifier.h"

namespace solvane::app {
namespace {

const QString kTag = QStringLiteral("RootShell");

QColor toneColor(ConnectionController::Tone tone) {
    return tone == ConnectionController::Tone::Success ? Notifier::success() : Notifier::normal();
}

} // namespace

// The initialiser order matters: home_ is built from selectedServer_, so the selection must exist
// first. The sync in the body in turn needs home_, because setSelectedServer() forwards to it.
RootShellState::RootShellState(ClientContext& context, AppServices services, RootShellTiming timing,
                               QObject* parent)
    : QObject(parent), context_(context), services_(services), timing_(timing),
      servers_(VpnServer::defaultServers()), selectedServer_(VpnServer::smartChoice()),
      home_(new HomePageState(context.appData(), context.connection(), services, selectedServer_, this)),
      account_(new AccountPageState(context, services, this)),
      promotion_(new SettingsPageState(context.appData(), services, this)) {
    ConnectionController& connection = context_.connection();
    syncServersFromNodeInfo();
    connect(&context_.appData(), &AppDataController::nodesChanged, this,
            &RootShellState::syncServersFromNodeInfo);
    SingBoxServiceAdapter::ensurePlatformInitialized();
    connection.syncInitialConnectionState();
    alertSub_ = SingBoxServiceAdapter::alerts();
    connect(alertSub_.get(), &SingBoxAlertStream::alert, this,
            [](const SingBoxAlert&) { log(kTag, QStringLiteral("engine alert received")); });
    // Passing this as the context object ends the connection with the shell, so the longer-lived
    // controller never calls a destroyed one.
    connect(&connection, &ConnectionController::notice, this,
            [this](const QString& text, int durationMs, ConnectionController::Tone tone) {
                services_.notifier.show(text, durationMs, toneColor(tone));
            });
    connect(home_, &HomePageState::toggleRequested, &connection, &ConnectionController::toggleConnection);
    connect(home_, &HomePageState::locationRequested, this, &RootShellState::openLocation);
    connect(home_, &HomePageState::premiumRequested, this, &RootShellState::openPremium);
    connect(account_, &AccountPageState::renewRequested, this, &RootShellState::openPremium);
}

// optimizationDialog_ is still set at this point, since child objects are deleted only after this
// body, in ~QObject. Without a dialog the app data is left alone.
RootShellState::~RootShellState() {
    if (optimizationDialog_)
        context_.appData().onCFProgress = nullptr;
}

void RootShellState::setTabIndex(int index) {
    if (index < 0 || index > 2 || index == tabIndex_)
        return;
    tabIndex_ = index;
    emit tabIndexChanged();
    // Before the first frame the home page is not told, because firstFrame() will start its work;
    // later returns to the tab go through becameCurrent().
    if (tabIndex_ == kHomeTab && firstFrameDone_)
        home_->becameCurrent();
}

QList<VpnServer> RootShellState::mapNodes(const lenient::Json& nodes) {
    // A value that is not an array counts as an empty list and also yields the placeholders.
    if (!nodes.is_array() || nodes.empty())
        return VpnServer::defaultServers();
    QList<VpnServer> servers;
    for (const lenient::Json& node : nodes)
        servers.append(VpnServer::fromNode(node));
    return servers;
}

VpnServer RootShellState::reselect(const QList<VpnServer>& servers, const VpnServer& selected) {
    if (selected.isSmart() || servers.isEmpty())
        return selected;
    // The first entry that matches either way wins, so an earlier match by name and address beats
    // a later one by id. The id must be present, or two nodes without one would count as equal.
    // For a selected node with id 7 that was renamed, the new entry with id 7 is returned,
    // carrying the new name.
    for (const VpnServer& server : servers) {
        const bool sameId = server.id() && server.id() == selected.id();
        const bool sameNameAndAddress =
            server.name() == selected.name() && server.address() == selected.address();
        if (sameId || sameNameAndAddress)
            return server;
    }
    return servers.front();
}

void RootShellState::syncServersFromNodeInfo() {
    servers_ = mapNodes(context_.appData().nodes());
    setSelectedServer(reselect(servers_, selectedServer_));
}

void RootShellState::setSelectedServer(VpnServer server) {
    selectedServer_ = std::move(server);
    home_->setSelectedServer(selectedServer_);
}

// The optimisation runs only up to its first suspension before control returns here, so the home
// page's work does not wait for its result.
void RootShellState::firstFrame() {
    if (firstFrameDone_)
        return;
    firstFrameDone_ = true;
    performCFOptimizationIfNeeded();
    home_->firstFrame();
}

void RootShellState::openLocation() {
    if (locationPage_)
        return;
    locationPage_ = new ChooseLocationPageState(context_.connection(), context_.preferences(), services_,
                                                servers_, selectedServer_, this);
    connect(locationPage_, &ChooseLocationPageState::finished, this, &RootShellState::onLocationFinished);
    emit locationPageChanged();
}

void RootShellState::onLocationFinished() {
    ChooseLocationPageState* page = locationPage_;
    // Cleared and announced before the page is deleted, so the view lets go of it and
    // openLocation() can create another. No result means the selection stays as it was.
    locationPage_ = nullptr;
    emit locationPageChanged();
    if (page->result()) {
        setSelectedServer(*page->result());
        if (context_.connection().isConnected())
            context_.connection().testSelectedNodeLatency(selectedServer_);
    }
    // The page is the sender of the signal being handled, so it must not be deleted directly.
    page->deleteLater();
    if (tabIndex_ == kHomeTab)
        home_->becameCurrent();
}

void RootShellState::openPremium() {
    log(kTag, QStringLiteral("premium dialog requested"));
    if (!premiumDialog_) {
        premiumDialog_ = new PremiumDialogState(context_.appData(), context_.api(), services_, this);
        // Once the pointer is cleared, the next openPremium() builds a new dialog, with prices
        // read afresh from the current plan.
        connect(premiumDialog_, &PremiumDialogState::closed, this, [this] {
            if (premiumDialog_)
                premiumDialog_->deleteLater();
            premiumDialog_ = nullptr;
            emit premiumDialogChanged();
        });
        emit premiumDialogChanged();
    }
    emit premiumRequested();
}

QCoro::Task<> RootShellState::performCFOptimizationIfNeeded() {
    AppDataController& appData = context_.appData();
    const auto& subscription = appData.subscribeData();
    if (!subscription || subscription->empty()) {
        log(kTag, QStringLiteral("No subscribe data, skip CF optimization"));
        co_return;
    }
    const auto& optimized = appData.optimizedConfigJson();
    if (optimized && !optimized->isEmpty()) {
        log(kTag, QStringLiteral("Config already optimized, skip"));
        co_return;
    }
    // Copied into the coroutine because the shell may be gone after an await. The code after the
    // search uses only locals and the app data, no members.
    const auto failedDialogClose = timing_.failedDialogClose;
    // The dialog can be closed during the search or destroyed with the shell; the QPointer then
    // becomes null and later steps skip it.
    QPointer<CFOptimizationDialogState> dialog = new CFOptimizationDialogState(timing_.dialogAutoClose, this);
    optimizationDialog_ = dialog;
    connect(dialog, &CFOptimizationDialogState::closed, this, [this, dialog] {
        if (optimizationDialog_ == dialog) {
            optimizationDialog_ = nullptr;
            emit optimizationDialogChanged();
        }
        dialog->deleteLater();
    });
    emit optimizationDialogChanged();
    appData.onCFProgress = [dialog](const QString& message) {
        log(kTag, QStringLiteral("CF Optimization: %1").arg(message));
        if (dialog)
            dialog->updateMessage(message);
    };
    bool failed = false;
    try {
        const EdgeSearchOutcome outcome = co_await appData.performCFOptimization();
        // Only NoneFound or an exception counts as a failure; other outcomes lead to the success
        // display.
        failed = outcome == EdgeSearchOutcome::NoneFound;
    } catch (const OperationCancelled&) {
        co_return; // the client is shutting down: the controller may be gone
    } catch (const std::exception& e) {
        failed = true;
        log(kTag, QStringLiteral("CF optimization error: %1").arg(QString::fromUtf8(e.what())));
    }
    // Removed before the dialog gets its final state, so a late progress message cannot overwrite
    // it.
    appData.onCFProgress = nullptr;
    if (!failed) {
        if (dialog)
            dialog->completeWithSuccess();
        co_return;
    }
    if (dialog)
        dialog->completeWithError();
    // The failure text stays up for this wait, 2000 ms by default, and is then closed from here;
    // after a success the coroutine leaves closing to the dialog.
    co_await delay(failedDialogClose);
    if (dialog)
        dialog->close();
}

} // namespace solvane::app
