#include "client_context.h"

#include "account/account_gateway.h"
#include "account/api_client.h"
#include "app_data/app_data_controller.h"
#include "channel/secure_proxy.h"
#include "connection/connection_controller.h"
#include "diagnostics/diagnostics_report.h"
#include "infra/instance_registry.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "infra/secure_store.h"
#include "infra/session_secure_store.h"

namespace solvane {

ClientContext::ClientContext(Options options)
    : settings_(std::move(options.settings)),
      preferences_(options.preferencesPath.isEmpty()
                       ? std::make_shared<PreferenceStore>()
                       : std::make_shared<PreferenceStore>(options.preferencesPath)),
      secureStore_(std::make_shared<SessionSecureStore>(
          options.secureStore ? std::move(options.secureStore)
                              : std::shared_ptr<SecureStore>(std::make_shared<KeychainSecureStore>()))),
      spx_(std::make_shared<SPX>(settings_, preferences_)),
      api_(std::make_shared<ApiClient>(std::make_shared<SpxGateway>(*spx_), secureStore_)),
      appData_(std::make_shared<AppDataController>(*api_, preferences_, settings_)),
      connection_(std::make_shared<ConnectionController>(*appData_, preferences_)) {
    appData_->setEngineInUse([connection = connection_.get()] { return connection->isEngineInUse(); });
    auto& registry = InstanceRegistry::global();
    registry.put(std::make_shared<Settings>(settings_));
    registry.put(preferences_);
    registry.put(std::shared_ptr<SecureStore>(secureStore_));
    registry.put(spx_);
    registry.put(api_);
    registry.put(appData_);
    registry.put(connection_);
}

QCoro::Task<> ClientContext::shutdown(std::optional<std::chrono::milliseconds> engineLimit) {
    co_await appData_->stopCFOptimization();
    co_await connection_->shutdown(engineLimit);
}

ClientContext::~ClientContext() {
    // Someone may still hold the controller: its optimisation must not outlive the context all the same.
    appData_->cancelCFOptimization();
    auto& registry = InstanceRegistry::global();
    // Entries leave in the reverse order of their registration, users before what they use.
    registry.remove<ConnectionController>();
    registry.remove<AppDataController>();
    registry.remove<ApiClient>();
    registry.remove<SPX>();
    registry.remove<SecureStore>();
    registry.remove<PreferenceStore>();
    registry.remove<Settings>();
}

SecureStore& ClientContext::secureStore() {
    return *secureStore_;
}

void ClientContext::setOnSecretsNotRemembered(std::function<void()> callback) {
    secureStore_->setOnUnavailable([callback = std::move(callback)](const QString&) { callback(); });
}

void ClientContext::writeDiagnostics(const QString& target) const {
    flushLog();
    writeDiagnosticsArchive(target, collectDiagnostics(settings_, *preferences_, *spx_, *connection_),
                            logFolder());
}

} // namespace solvane
