/*
 * Runs the core library inside the process and pairs it with the control API client. initConfig()
 * loads and sets up the library on first use, writes the control API settings into the
 * configuration and creates a service handle; start() then starts that handle, waits for the API
 * to answer and begins traffic monitoring. The methods share service_ and running_: a handle with
 * running_ false was created but not started. The coroutines can be interleaved at a co_await, so
 * start(), stopService() and health() look at these two again after waiting. Library failures
 * become SingBoxException, with the library's own error text when it has one.
 */
#include "engine_control/singbox_platform_windows.h"

#include "config/settings.h"
#include "engine_control/local_proxy.h"
#include "engine_control/singbox_exception.h"
#include "infra/instance_registry.h"
#include "infra/log.h"
#include "infra/paths.h"
#include "infra/preference_store.h"
#include "infra/secure_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

namespace solvane {
namespace {

const QString kTag = QStringLiteral("SingBox Windows");

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// A registered process-wide object, shared without taking ownership; otherwise a fresh default.
template <class T, class Default> std::shared_ptr<T> registeredOr(Default makeDefault) {
    // The empty deleter leaves ownership with the registry, so a registered object must outlive
    // the client that shares it. The factory runs only when nothing is registered; with Settings
    // registered, for example, Settings::load() is not called.
    auto& registry = InstanceRegistry::global();
    if (registry.has<T>())
        return std::shared_ptr<T>(&registry.get<T>(), [](T*) {});
    return makeDefault();
}

std::unique_ptr<ClashApiService> defaultClashApiService() {
    auto preferences = registeredOr<PreferenceStore>([] { return std::make_shared<PreferenceStore>(); });
    auto secureStore = registeredOr<SecureStore>(
        []() -> std::shared_ptr<SecureStore> { return std::make_shared<KeychainSecureStore>(); });
    const auto settings = registeredOr<Settings>([] { return std::make_shared<Settings>(Settings::load()); });
    return std::make_unique<ClashApiService>(std::move(preferences), std::move(secureStore), *settings);
}

QString handleText(void* handle) {
    return QStringLiteral("0x%1").arg(quintptr(handle), 0, 16);
}

// Whether something accepts a TCP connection on the proxy within `limit`; a refusal answers at once.
QCoro::Task<bool> accepts(LocalProxy proxy, std::chrono::milliseconds limit) {
    QTcpSocket socket;
    // Without this the socket would follow the application-wide proxy, and the check would test
    // that route instead of the local port itself.
    socket.setProxy(QNetworkProxy::NoProxy);
    Completion<bool> outcome;
    QObject::connect(&socket, &QTcpSocket::connected, [outcome]() mutable { outcome.setValue(true); });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred,
                     [outcome](QAbstractSocket::SocketError) mutable { outcome.setValue(false); });
    // Turns silence into an answer: a host that neither accepts nor refuses would otherwise keep
    // the coroutine waiting past the limit. With a limit of 500 ms, a refusal after 2 ms gives
    // false then, and no reply gives false at about 500 ms.
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    QObject::connect(&limitTimer, &QTimer::timeout, [outcome]() mutable { outcome.setValue(false); });
    limitTimer.start(limit);
    socket.connectToHost(proxy.host, quint16(proxy.port));
    const bool connected = co_await outcome;
    socket.abort();
    co_return connected;
}

} // namespace

SingBoxPlatformWindows::SingBoxPlatformWindows() : SingBoxPlatformWindows(defaultClashApiService()) {}

SingBoxPlatformWindows::SingBoxPlatformWindows(std::unique_ptr<ClashApiService> clashApi)
    : clashApi_(std::move(clashApi)) {
    // alerts_ is the context object of this connection. It is declared after clashApi_ and so
    // destroyed before it, which removes the connection before the client goes away. Keep that
    // member order.
    QObject::connect(clashApi_.get(), &ClashApiService::trafficLost, &alerts_, [this] {
        emit alerts_.alert(SingBoxAlert{QStringLiteral("traffic_lost"),
                                        QStringLiteral("The control API's traffic connection was lost")});
    });
}

// A destructor cannot await, so this calls the library directly instead of going through stop(),
// and ignores the result. A handle that was created but not started needs no stop call.
SingBoxPlatformWindows::~SingBoxPlatformWindows() {
    // The process-wide platform lives until exit; a platform dropped earlier (tests) leaves no tunnel behind.
    if (running_ && service_)
        bindings_->stopService(service_);
}

void SingBoxPlatformWindows::registerWith() {
    if (!SingBoxPlatform::isRegistered())
        SingBoxPlatform::registerInstance(std::make_unique<SingBoxPlatformWindows>());
}

// Loads the library once. The members are assigned only after the version has been read, so a
// failure on the way leaves loaded_ false and the next call tries again.
void SingBoxPlatformWindows::ensureInitialized() {
    if (loaded_)
        return;
    try {
        auto bindings = SingBoxBindings::create();
        log(kTag, QStringLiteral("FFI bindings loaded successfully"));
        const QString version = SingBoxBindings::fromCString(bindings->getVersion(), *bindings);
        log(kTag, QStringLiteral("Version: %1").arg(version));
        bindings_ = std::move(bindings);
        loaded_ = true;
    } catch (const std::exception& e) {
        throw SingBoxException(QStringLiteral("INIT_FAILED"),
                               QCoreApplication::translate(
                                   "SingBoxPlatform", "Failed to initialize sing-box Windows bindings: %1")
                                   .arg(errorText(e)));
    }
}

// Prepares the library's directories once, before the first service is created. setUp_ and the
// three paths are set only after the library reports 0, so the path getters stay empty until then
// and a failed setup is repeated by the next initConfig().
void SingBoxPlatformWindows::ensureSetup() {
    if (setUp_)
        return;
    ensureInitialized();

    QString localData;
    try {
        localData = localAppDataDir();
    } catch (const PathError& e) {
        throw SingBoxException(QStringLiteral("SETUP_FAILED"), errorText(e));
    }
    // On Windows, local data in C:/Data gives C:\Data\sing-box here, then C:\Data\sing-box\working
    // and C:\Data\sing-box\temp.
    const QString base = QDir::toNativeSeparators(QDir(localData).filePath(QStringLiteral("sing-box")));
    const QString working = QDir::toNativeSeparators(QDir(base).filePath(QStringLiteral("working")));
    const QString temp = QDir::toNativeSeparators(QDir(base).filePath(QStringLiteral("temp")));
    for (const QString& directory : {base, working, temp}) {
        // mkpath also returns true for a directory that already exists, so later runs pass through
        // here unchanged.
        if (!QDir().mkpath(directory))
            throw SingBoxException(
                QStringLiteral("SETUP_FAILED"),
                QCoreApplication::translate("SingBoxPlatform", "Could not create directory: %1")
                    .arg(directory));
    }

    // Named buffers keep the bytes alive during the call; constData() only points into them.
    const QByteArray baseUtf8 = base.toUtf8();
    const QByteArray workingUtf8 = working.toUtf8();
    const QByteArray tempUtf8 = temp.toUtf8();
    const qint64 result =
        bindings_->setup(baseUtf8.constData(), workingUtf8.constData(), tempUtf8.constData());
    if (result != 0)
        throw SingBoxException(QStringLiteral("SETUP_FAILED"),
                               QStringLiteral("LibboxSetup returned error code: %1").arg(result));

    basePath_ = base;
    workingPath_ = working;
    tempPath_ = temp;
    setUp_ = true;
    log(kTag, QStringLiteral("Setup completed"));
    log(kTag, QStringLiteral("  Base: %1").arg(basePath_));
    log(kTag, QStringLiteral("  Working: %1").arg(workingPath_));
    log(kTag, QStringLiteral("  Temp: %1").arg(tempPath_));
}

// Dereferences bindings_, so it may be called only after ensureInitialized() has succeeded.
QString SingBoxPlatformWindows::lastError() const {
    return SingBoxBindings::fromCString(bindings_->getLastError(), *bindings_);
}

QCoro::Task<> SingBoxPlatformWindows::initConfig(QString config) {
    ensureSetup();

    // The client must be initialized before withControlApi() asks it to write its settings into
    // the configuration. A later reload skips this and keeps the client as it is.
    if (!clashApi_->isInitialized()) {
        co_await clashApi_->initialize();
        log(kTag, QStringLiteral("Clash API initialized: port=%1").arg(clashApi_->port().value_or(0)));
    }

    const QString effective = withControlApi(config);
    // The old service is closed before anything of the new configuration is stored. If stopping it
    // fails, the exception leaves config_, proxy_ and service_ describing the service that still
    // exists.
    if (service_) {
        log(kTag, QStringLiteral("Reload requested, recreating service..."));
        co_await close();
    }
    // Stored as given, not as modified, so that a retry on another port can write the control API
    // settings into a clean copy.
    config_ = config;
    proxy_ = LocalProxy::of(config);
    createService(effective);
}

QString SingBoxPlatformWindows::withControlApi(const QString& config) const {
    try {
        QString effective = clashApi_->modifyConfig(config);
        log(kTag, QStringLiteral("Config modified with Clash API settings"));
        return effective;
    } catch (const std::exception& e) {
        // A configuration the client cannot modify does not block the tunnel: the engine gets the
        // original text. start() treats a failed health check or failed monitoring as a warning,
        // so it can still succeed.
        log(kTag, QStringLiteral("Failed to modify config with Clash API: %1").arg(errorText(e)));
        return config;
    }
}

void SingBoxPlatformWindows::createService(const QString& effective) {
    const QByteArray configUtf8 = effective.toUtf8();
    log(kTag, QStringLiteral("Creating service..."));
    // Counts UTF-8 bytes, not characters: a tag such as "节点选择" is 4 characters but adds 12 bytes.
    log(kTag, QStringLiteral("Config length: %1 bytes").arg(configUtf8.size()));
    try {
        service_ = bindings_->newService(configUtf8.constData());
        // A null handle stays in service_, so after this failure start() reports NO_SERVICE.
        if (!service_) {
            const QString error = lastError();
            throw SingBoxException(
                QStringLiteral("CREATE_SERVICE_FAILED"),
                error.isEmpty() ? QStringLiteral("LibboxNewService returned null without error message")
                                : error);
        }
        running_ = false;
        log(kTag, QStringLiteral("Service created successfully, handle: %1").arg(handleText(service_)));
    } catch (const std::exception& e) {
        // Logs and rethrows the same exception, so the caller still sees its code.
        log(kTag, QStringLiteral("Error creating service: %1").arg(errorText(e)));
        throw;
    }
}

void SingBoxPlatformWindows::startServiceOnFreePort() {
    qint64 result = bindings_->startService(service_);
    // Read at once, before another library call can replace the error text.
    QString error = result != 0 ? lastError() : QString();
    const QString controller =
        QStringLiteral("%1:%2").arg(clashApi_->host()).arg(clashApi_->port().value_or(0));
    if (result != 0 && clashApi_->port() && error.contains(controller)) {
        log(kTag, QStringLiteral("Control API address %1 is not available, retrying on a new port")
                      .arg(controller));
        // The failed handle is dropped as a never-started one; the library keeps no tunnel for it.
        service_ = nullptr;
        // The new port must be chosen before the settings are written, or the new service would
        // carry the old address again. This happens once; a second failure goes to the throw
        // below.
        clashApi_->choosePort();
        createService(withControlApi(config_));
        result = bindings_->startService(service_);
        error = result != 0 ? lastError() : QString();
    }
    if (result != 0)
        throw SingBoxException(QStringLiteral("START_FAILED"),
                               error.isEmpty()
                                   ? QStringLiteral("LibboxStartService returned error code: %1").arg(result)
                                   : error);
}

QCoro::Task<> SingBoxPlatformWindows::start() {
    if (!service_)
        throw SingBoxException(QStringLiteral("NO_SERVICE"),
                               QStringLiteral("No service to start. Call initConfig first."));
    if (running_) {
        log(kTag, QStringLiteral("Service already running"));
        co_return;
    }

    log(kTag, QStringLiteral("Starting service..."));
    startServiceOnFreePort();
    // Set before the first wait, so that status() reports "running" and a stop() arriving during
    // the health check really stops the service.
    running_ = true;
    // Remembers the handle as well as the flag: if the service is stopped and another one started
    // during a wait, running_ is true again but service_ differs, and this start still counts as
    // interrupted.
    void* const started = service_;
    log(kTag, QStringLiteral("Service started successfully"));

    // A stop may come while the health check or the monitoring handshake waits: from then on this start has
    // nothing left to do and must not revive monitoring for a stopped core.
    const auto stoppedMeanwhile = [this, started] { return !running_ || service_ != started; };
    const auto interrupted = [] {
        return SingBoxException(
            QStringLiteral("START_FAILED"),
            QCoreApplication::translate("SingBoxPlatform", "The service was stopped while starting"));
    };

    log(kTag, QStringLiteral("Performing health check..."));
    const bool healthy = co_await clashApi_->healthCheck(stoppedMeanwhile);
    if (stoppedMeanwhile())
        throw interrupted();
    if (healthy)
        log(kTag, QStringLiteral("Health check passed"));
    else
        log(kTag, QStringLiteral("Warning: Clash API health check failed after %1 retries")
                      .arg(clashApi_->timing().healthCheckAttempts));

    try {
        co_await clashApi_->startTrafficMonitoring();
        log(kTag, QStringLiteral("Traffic monitoring started"));
    } catch (const std::exception& e) {
        // The tunnel works without live traffic figures, so this failure is logged and start()
        // still succeeds.
        log(kTag, QStringLiteral("Failed to start traffic monitoring: %1").arg(errorText(e)));
    }
    if (stoppedMeanwhile()) {
        // The stop may have ended monitoring before the handshake above completed, so monitoring
        // is ended again here before the interruption is reported.
        co_await clashApi_->stopTrafficMonitoring();
        throw interrupted();
    }
}

QCoro::Task<> SingBoxPlatformWindows::stop() {
    co_await stopInFlight_.run([this] { return stopService(); });
}

QCoro::Task<> SingBoxPlatformWindows::stopService() {
    if (!service_)
        co_return;
    // A service that was created but not started keeps its handle here; close() is what drops it.
    if (!running_) {
        log(kTag, QStringLiteral("Service already stopped"));
        co_return;
    }
    co_await clashApi_->stopTrafficMonitoring();
    // Repeats the checks because the state may have changed during the wait above; a null handle
    // must not reach the library.
    if (!service_ || !running_)
        co_return;
    const qint64 result = bindings_->stopService(service_);
    // Throwing here leaves running_ and service_ as they were, so status() still says "running"
    // and a later stop() calls the library again.
    if (result != 0) {
        const QString error = lastError();
        throw SingBoxException(QStringLiteral("STOP_FAILED"),
                               error.isEmpty()
                                   ? QStringLiteral("LibboxStopService returned error code: %1").arg(result)
                                   : error);
    }
    running_ = false;
    service_ = nullptr;
    log(kTag, QStringLiteral("Service stopped and handle destroyed (TUN closed, routes cleared)"));
}

QCoro::Task<> SingBoxPlatformWindows::close() {
    if (!service_)
        co_return;
    if (running_) {
        co_await stop();
        co_return;
    }
    service_ = nullptr;
    log(kTag, QStringLiteral("Service handle destroyed (was not running)"));
}

QCoro::Task<QString> SingBoxPlatformWindows::status() {
    co_return service_&& running_ ? QStringLiteral("running") : QStringLiteral("stopped");
}

QCoro::Task<EngineHealth> SingBoxPlatformWindows::health(std::chrono::milliseconds limit) {
    EngineHealth found;
    found.serviceRunning = service_ && running_;
    if (!found.serviceRunning)
        co_return found;
    // Remembers which service is being checked. If it is replaced during the checks, the
    // comparison at the end reports serviceRunning as false, even when the new one runs.
    void* const checked = service_;
    const std::optional<LocalProxy> proxy = proxy_;
    // Both checks run at once; each ends within the limit.
    QCoro::Task<bool> apiCheck = clashApi_->ping(limit);
    // A configuration without a local proxy has nothing to connect to and counts as accepting, so
    // it is not reported as unhealthy.
    QCoro::Task<bool> proxyCheck =
        proxy ? accepts(*proxy, limit) : []() -> QCoro::Task<bool> { co_return true; }();
    // QCoro tasks start when they are created, so awaiting them in turn does not add their times:
    // with a limit of 2 s, both are done after about 2 s, not 4.
    found.controlApiAnswers = co_await std::move(apiCheck);
    found.proxyAccepts = co_await std::move(proxyCheck);
    found.serviceRunning = service_ == checked && running_;
    co_return found;
}

std::unique_ptr<SingBoxStatusStream> SingBoxPlatformWindows::statusStream() {
    return std::make_unique<SingBoxStatusStream>(*clashApi_);
}

std::unique_ptr<SingBoxAlertStream> SingBoxPlatformWindows::alertStream() {
    return alerts_.listen();
}

QCoro::Task<> SingBoxPlatformWindows::selectOutbound(QString groupTag, QString outboundTag) {
    if (!service_)
        throw SingBoxException(QStringLiteral("NO_SERVICE"),
                               QStringLiteral("No service running. Cannot select outbound."));

    // The control API is tried first and gets only the outbound tag. Any failure there is logged,
    // and the library call below, which also takes the group, decides the outcome; only its error
    // reaches the caller.
    if (clashApi_->isInitialized()) {
        try {
            co_await clashApi_->selectOutbound(outboundTag);
            // Passing both tags to one arg() call replaces them together, so a tag that itself
            // contains "%2" is logged as it is.
            log(kTag, QStringLiteral("Selected outbound via Clash API: %1 -> %2").arg(groupTag, outboundTag));
            co_return;
        } catch (const std::exception& e) {
            log(kTag, QStringLiteral("Clash API selectOutbound failed, falling back to DLL method: %1")
                          .arg(errorText(e)));
        }
    }

    const QByteArray groupUtf8 = groupTag.toUtf8();
    const QByteArray outboundUtf8 = outboundTag.toUtf8();
    const qint64 result =
        bindings_->selectOutbound(service_, groupUtf8.constData(), outboundUtf8.constData());
    if (result != 0) {
        const QString error = lastError();
        throw SingBoxException(
            QStringLiteral("SELECT_OUTBOUND_FAILED"),
            error.isEmpty() ? QStringLiteral("LibboxSelectOutbound returned error code: %1").arg(result)
                            : error);
    }
    log(kTag, QStringLiteral("Selected outbound via DLL: %1 -> %2").arg(groupTag, outboundTag));
}

// This platform shows no permission prompt, so the check and the request below both answer true at
// once.
QCoro::Task<bool> SingBoxPlatformWindows::checkVpnPermission() {
    co_return true;
}

QCoro::Task<bool> SingBoxPlatformWindows::requestVpnPermission() {
    co_return true;
}

} // namespace solvane
