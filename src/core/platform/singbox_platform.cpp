/*
 * Holds the one process-wide platform object in a function-local static that instance,
 * registerInstance and resetInstanceForTesting share, so registration must come before the first
 * instance call.
 */
#include "platform/singbox_platform.h"

namespace solvane {
namespace {

std::unique_ptr<SingBoxPlatform>& registered() {
    static std::unique_ptr<SingBoxPlatform> platform;
    return platform;
}

} // namespace

SingBoxPlatform& SingBoxPlatform::instance() {
    if (!registered())
        throw PlatformStateError(
            "SingBoxPlatform has not been initialized. Call SingBoxPlatform.initialize() first.");
    return *registered();
}

bool SingBoxPlatform::isRegistered() {
    return registered() != nullptr;
}

// Takes ownership; a second registration throws and leaves the first in place.
void SingBoxPlatform::registerInstance(std::unique_ptr<SingBoxPlatform> platform) {
    if (registered())
        throw PlatformStateError("A SingBoxPlatform is already registered");
    registered() = std::move(platform);
}

void SingBoxPlatform::resetInstanceForTesting() {
    registered().reset();
}

} // namespace solvane
