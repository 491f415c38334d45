/*
 * Forwards engine calls to the one registered SingBoxPlatform, making sure first that registration
 * has been asked for. Most calls go through platform(), which checks the registry each time, so no
 * reference is kept here between calls. The only state is the flag registrationAsked, which is
 * separate from the registry itself.
 */
#include "engine_control/singbox_service_adapter.h"

#include "engine_control/platform_init.h"
#include "engine_control/singbox_platform_windows.h"

namespace solvane {
namespace {

bool registrationAsked = false;

} // namespace

void SingBoxServiceAdapter::ensurePlatformInitialized() {
    if (registrationAsked)
        return;
    // Set before the call, so a nested call returns at once and a throwing initialisation is not
    // repeated from here.
    registrationAsked = true;
    initializeSingBoxPlatform();
}

void SingBoxServiceAdapter::resetForTesting() {
    registrationAsked = false;
}

SingBoxPlatform& SingBoxServiceAdapter::platform() {
    ensurePlatformInitialized();
    // The flag can be set while nothing is registered, for instance after the instance was reset
    // but the flag was not, so the registry is asked as well.
    if (!SingBoxPlatform::isRegistered())
        initializeSingBoxPlatform();
    return SingBoxPlatform::instance();
}

QCoro::Task<> SingBoxServiceAdapter::initialize(QString config) {
    co_await platform().initConfig(std::move(config));
}

QCoro::Task<> SingBoxServiceAdapter::start() {
    co_await platform().start();
}

QCoro::Task<> SingBoxServiceAdapter::stop() {
    co_await platform().stop();
}

QCoro::Task<> SingBoxServiceAdapter::close() {
    co_await platform().close();
}

QCoro::Task<QString> SingBoxServiceAdapter::getStatus() {
    ensurePlatformInitialized();
    co_return co_await singBoxPlatform().status();
}

QCoro::Task<EngineHealth> SingBoxServiceAdapter::checkHealth(std::chrono::milliseconds limit) {
    co_return co_await platform().health(limit);
}

std::unique_ptr<SingBoxStatusStream> SingBoxServiceAdapter::watchStatus() {
    return platform().statusStream();
}

std::unique_ptr<SingBoxAlertStream> SingBoxServiceAdapter::alerts() {
    return platform().alertStream();
}

QCoro::Task<> SingBoxServiceAdapter::selectOutbound(QString tag) {
    co_await platform().selectOutbound(QStringLiteral("节点选择"), std::move(tag));
}

ClashApiService& SingBoxServiceAdapter::getClashApiService() {
    // The control API client is reached through the desktop class, so another registered platform,
    // such as a test double, ends in PlatformStateError. The reference returned belongs to the
    // platform.
    auto* desktop = dynamic_cast<SingBoxPlatformWindows*>(&platform());
    if (!desktop)
        throw PlatformStateError("The registered SingBoxPlatform has no control API client");
    return desktop->clashApiService();
}

QCoro::Task<bool> SingBoxServiceAdapter::checkVpnPermission() {
    co_return co_await platform().checkVpnPermission();
}

QCoro::Task<bool> SingBoxServiceAdapter::requestVpnPermission() {
    co_return co_await platform().requestVpnPermission();
}

} // namespace solvane
