#include "pages/connect_on_launch.h"

#include "app_data/app_data_controller.h"
#include "connection/connection_controller.h"
#include "infra/log.h"

namespace solvane::app {
namespace {

const QString kTag = QStringLiteral("ConnectOnLaunch");

} // namespace

ConnectOnLaunch::ConnectOnLaunch(AppDataController& appData, ConnectionController& connection, bool wanted,
                                 QObject* parent)
    : QObject(parent), appData_(appData), connection_(connection), pending_(wanted) {
    // Queued: the optimisation that announces the configuration finishes its own step first.
    connect(&appData_, &AppDataController::optimizedConfigJsonChanged, this, &ConnectOnLaunch::connectIfReady,
            Qt::QueuedConnection);
}

void ConnectOnLaunch::loginChecked() {
    if (!pending_)
        return;
    loginChecked_ = true;
    log(kTag, QStringLiteral("login valid, waiting for this run's configuration"));
}

void ConnectOnLaunch::cancel() {
    if (!pending_)
        return;
    pending_ = false;
    log(kTag, QStringLiteral("not connecting by itself in this run"));
}

void ConnectOnLaunch::connectIfReady() {
    // Only a configuration announced after the login check counts: the preload before it cleared the prepared
    // one, so this is the one made from this run's subscription.
    const auto& configuration = appData_.optimizedConfigJson();
    if (!pending_ || !loginChecked_ || !configuration || configuration->isEmpty())
        return;
    pending_ = false;
    if (connection_.state() != ConnectionController::State::Disconnected) {
        log(kTag, QStringLiteral("the tunnel is not down (%1), nothing to do")
                      .arg(ConnectionController::nameOf(connection_.state())));
        return;
    }
    log(kTag, QStringLiteral("connecting"));
    connection_.connectTunnel();
}

} // namespace solvane::app
