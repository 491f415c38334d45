/*
 * Registers the Windows platform on first use and hands it out; the isRegistered check is there
 * because registerInstance throws when one exists.
 */
#include "platform/platform_init.h"

#include "infra/log.h"
#include "platform/singbox_platform_windows.h"

namespace solvane {

void initializeSingBoxPlatform() {
    if (SingBoxPlatform::isRegistered())
        return;
    SingBoxPlatformWindows::registerWith();
    log(QStringLiteral("SingBox"), QStringLiteral("Initialized Windows platform"));
}

SingBoxPlatform& singBoxPlatform() {
    initializeSingBoxPlatform();
    return SingBoxPlatform::instance();
}

} // namespace solvane
