#pragma once

#include "config/settings.h"
#include "engine_control/clash_api_service.h"
#include "infra/preference_store.h"
#include "infra/secure_store.h"
#include "support/temp_environment.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace solvane::test {

// A temporary application folder made the current folder, LOCALAPPDATA beside it, and stores for the control
// API client. installLibrary() puts a copy of the stand-in core library there.
//
// Once a process has loaded the core, the loader finds it again by its bare name, so a case about finding or
// missing the library needs a process that has not loaded it yet: such a case checks coreLoaded() and skips
// itself otherwise, and CMake gives it a test entry (a process) of its own.
class EngineEnvironment {
public:
    EngineEnvironment();
    ~EngineEnvironment();
    EngineEnvironment(const EngineEnvironment&) = delete;
    EngineEnvironment& operator=(const EngineEnvironment&) = delete;

    // Copies `source` (the built stand-in core library unless given) to `{appDir}/{folder}/libbox-amd64.so`.
    QString installLibrary(const QString& folder = QStringLiteral("lib"), const QString& source = QString());
    // Makes `{appDir}/{folder}` the current folder.
    void enter(const QString& folder);

    QString appDir() const;
    QString localAppData() const;

    // Puts these stores and settings in the instance registry with no engine platform registered, for code
    // that reaches the engine through SingBoxServiceAdapter; unregisterFromAdapter() empties it again.
    void registerForAdapter() const;
    static void unregisterFromAdapter();

    static ClashApiTiming fastTiming();
    std::unique_ptr<ClashApiService> clashApi(ClashApiTiming timing = fastTiming()) const;

    std::shared_ptr<PreferenceStore> preferences;
    std::shared_ptr<MemorySecureStore> secureStore = std::make_shared<MemorySecureStore>();
    Settings settings = Settings::defaults();

private:
    QTemporaryDir root_;
    ScopedEnvironment environment_;
    QString previousDir_;
};

// Whether this process has loaded the core library already.
bool coreLoaded();

quint16 freePort();

// Asks the running stand-in core for a fault through its control API: "stop_service", "close_proxy" or
// "silence_api" (engine/README.md). True when the core took it (204) within `patienceMs`.
bool injectEngineFault(const char* fault, int patienceMs);

// A configuration with a mixed inbound on 127.0.0.1:`mixedPort`, the selector "节点选择" over the direct
// outbound "直连", the delay-tested group "自动选择" and a SOCKS outbound "失效" whose server never answers.
QString engineConfig(quint16 mixedPort, quint16 deadPort);

} // namespace solvane::test
