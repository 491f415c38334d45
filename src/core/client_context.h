#pragma once

#include "config/settings.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace solvane {

class ApiClient;
class AppDataController;
class ConnectionController;
class PreferenceStore;
class SecureStore;
class SessionSecureStore;
class SPX;

// The composition root: creates the process-wide objects once, wires them and registers them in the instance
// registry, where the engine platform and the screens look them up. Unregisters them when it goes away.
class ClientContext {
public:
    struct Options {
        Settings settings = Settings::defaults();
        QString preferencesPath;                  // empty: the user's preference file
        std::shared_ptr<SecureStore> secureStore; // null: the operating system's credential store
    };

    explicit ClientContext(Options options);
    ~ClientContext();
    ClientContext(const ClientContext&) = delete;
    ClientContext& operator=(const ClientContext&) = delete;

    const Settings& settings() const { return settings_; }
    PreferenceStore& preferences() { return *preferences_; }
    // The system's secure store, or this run's memory when that store fails (see SessionSecureStore).
    SecureStore& secureStore();
    // Called once, when the system's secure store first fails: a login then lasts only this run.
    void setOnSecretsNotRemembered(std::function<void()> callback);
    SPX& spx() { return *spx_; }
    ApiClient& api() { return *api_; }
    AppDataController& appData() { return *appData_; }
    ConnectionController& connection() { return *connection_; }

    // Front ends await this before they quit: it stops a running edge optimisation and waits for its end,
    // then the tunnel (see ConnectionController::shutdown, which waits at most `engineLimit` for the engine),
    // while the core library and the event loop still work. Never fails.
    QCoro::Task<> shutdown(std::optional<std::chrono::milliseconds> engineLimit = std::nullopt);

    // Writes the diagnostics archive to `target` with this client's present state and the log folder's
    // files (the lines logged so far are written out first); throws DiagnosticsError.
    void writeDiagnostics(const QString& target) const;

private:
    Settings settings_;
    std::shared_ptr<PreferenceStore> preferences_;
    std::shared_ptr<SessionSecureStore> secureStore_;
    std::shared_ptr<SPX> spx_;
    std::shared_ptr<ApiClient> api_;
    std::shared_ptr<AppDataController> appData_;
    std::shared_ptr<ConnectionController> connection_;
};

} // namespace solvane
