/*
 * Registers the Windows platform on first use, so callers of singBoxPlatform() need no setup step.
 * Later calls find it registered and neither replace it nor log again.
 */
#include "engine_control/platform_init.h"

#include "engine_control/singbox_platform_windows.h"
#include "infra/log.h"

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
