/*
 * Gives engine tests a private folder tree and points process-wide state at it: the current
 * folder, LOCALAPPDATA and the global instance registry. Because that state is shared by the whole
 * process, two environments must not overlap in time. A typical case installs the library,
 * registers the stores, starts the engine on a configuration built from free ports, and then
 * drives it through the control API, where faults can also be injected.
 */
#include "engine_environment.h"

#include "engine_control/ffi/singbox_bindings.h"
#include "engine_control/singbox_platform.h"
#include "engine_control/singbox_service_adapter.h"
#include "infra/instance_registry.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>

#include <nlohmann/json.hpp>

#include <dlfcn.h>

namespace solvane::test {

using namespace std::chrono_literals;

EngineEnvironment::EngineEnvironment() : previousDir_(QDir::currentPath()) {
    // The folders must exist before the current folder can move into one. The preferences get a
    // full path, so a later enter() does not shift their file.
    QDir(root_.path()).mkpath(QStringLiteral("app"));
    QDir(root_.path()).mkpath(QStringLiteral("localappdata"));
    environment_.set("LOCALAPPDATA", localAppData());
    preferences = std::make_shared<PreferenceStore>(QDir(root_.path()).filePath(QStringLiteral("prefs.ini")));
    QDir::setCurrent(appDir());
}

EngineEnvironment::~EngineEnvironment() {
    // This body runs before the members are destroyed, so the process has left the temporary tree
    // by the time it is removed.
    QDir::setCurrent(previousDir_);
}

QString EngineEnvironment::appDir() const {
    return QDir(root_.path()).filePath(QStringLiteral("app"));
}

QString EngineEnvironment::localAppData() const {
    return QDir(root_.path()).filePath(QStringLiteral("localappdata"));
}

QString EngineEnvironment::installLibrary(const QString& folder, const QString& source) {
    const QString directory = QDir(appDir()).filePath(folder);
    QDir().mkpath(directory);
    const QString target = QDir(directory).filePath(SingBoxBindings::libraryFileName());
    // QFile::copy never overwrites, so an earlier copy has to go first; having none to remove is
    // no error.
    QFile::remove(target);
    if (!QFile::copy(source.isEmpty() ? QStringLiteral(SOLVANE_LIBBOX_PATH) : source, target))
        throw std::runtime_error("Cannot copy the core library to " + target.toStdString());
    return target;
}

void EngineEnvironment::enter(const QString& folder) {
    // Built from appDir() and not from the current folder, so entering "a" and then "b" ends in
    // app/b, not app/a/b.
    const QString directory = QDir(appDir()).filePath(folder);
    QDir().mkpath(directory);
    QDir::setCurrent(directory);
}

void EngineEnvironment::registerForAdapter() const {
    unregisterFromAdapter();
    auto& registry = InstanceRegistry::global();
    registry.put(preferences);
    registry.put<SecureStore>(secureStore);
    // The registry gets a copy of the settings, so change them before registering; the two stores
    // are shared and show later changes.
    registry.put(std::make_shared<Settings>(settings));
}

void EngineEnvironment::unregisterFromAdapter() {
    SingBoxPlatform::resetInstanceForTesting();
    SingBoxServiceAdapter::resetForTesting();
    InstanceRegistry::global().clear();
}

ClashApiTiming EngineEnvironment::fastTiming() {
    // Pauses are a tenth of a second so that retries cost little, while the timeouts stay in
    // seconds to tolerate a slow machine.
    ClashApiTiming timing;
    timing.healthCheckAttempts = 3;
    timing.healthCheckTimeout = 5000ms;
    timing.healthCheckPause = 100ms;
    timing.reconnectDelay = 100ms;
    timing.delayTestTimeout = 15000ms;
    timing.requestTimeout = 10000ms;
    return timing;
}

std::unique_ptr<ClashApiService> EngineEnvironment::clashApi(ClashApiTiming timing) const {
    return std::make_unique<ClashApiService>(preferences, secureStore, settings, timing);
}

bool coreLoaded() {
    // RTLD_NOLOAD finds the library only if it is already in the process, so asking does not load
    // it. A handle found this way still adds a reference, which dlclose gives back.
    void* handle = dlopen(SingBoxBindings::libraryFileName().toUtf8().constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

quint16 freePort() {
    // Listening without a port number lets the system choose one. The probe closes on return, so
    // the number is free to bind but not reserved.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

QString engineConfig(quint16 mixedPort, quint16 deadPort) {
    using Json = nlohmann::ordered_json;
    // Traffic goes from the route's final outbound to the selector and, by its default, straight
    // out; a test reaches the dead SOCKS outbound by selecting it.
    const Json config = {
        {"log", {{"level", "info"}}},
        {"inbounds", Json::array({{{"type", "mixed"},
                                   {"tag", "mixed-in"},
                                   {"listen", "127.0.0.1"},
                                   {"listen_port", mixedPort}}})},
        {"outbounds",
         Json::array({
             {{"type", "selector"},
              {"tag", "节点选择"},
              {"outbounds", {"直连", "自动选择", "失效"}},
              {"default", "直连"}},
             {{"type", "urltest"}, {"tag", "自动选择"}, {"outbounds", {"直连"}}},
             {{"type", "direct"}, {"tag", "直连"}},
             {{"type", "socks"}, {"tag", "失效"}, {"server", "127.0.0.1"}, {"server_port", deadPort}},
         })},
        {"route", {{"final", "节点选择"}}}};
    return QString::fromStdString(config.dump());
}

bool injectEngineFault(const char* fault, int patienceMs) {
    ClashApiService& control = SingBoxServiceAdapter::getClashApiService();
    QNetworkAccessManager network;
    // The request goes to loopback and must not pass through a system proxy, which could be the
    // very engine under test.
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(control.getBaseUrl().toString() + QStringLiteral("/faults")));
    for (const auto& [name, value] : control.getHeaders())
        request.setRawHeader(name, value);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = network.put(request, QByteArray("{\"") + fault + "\": true}");
    // The wait runs the event loop, without which the reply could not finish. On a timeout the
    // status is not read, and a failed connection has none, which converts to 0; both return
    // false.
    const bool finished = QTest::qWaitFor([reply] { return reply->isFinished(); }, patienceMs);
    const bool taken = finished && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 204;
    delete reply;
    return taken;
}

} // namespace solvane::test
