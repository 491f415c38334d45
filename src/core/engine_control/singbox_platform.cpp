#include "engine_control/singbox_platform.h"

#include <utility>

namespace solvane {
namespace {

// Deliberately never destroyed at exit: a destructor running after main() returned would call into the core
// library after the library's own statics are gone. Front ends stop the engine before they quit.
SingBoxPlatform*& registered() {
    static SingBoxPlatform* platform = nullptr;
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

void SingBoxPlatform::registerInstance(std::unique_ptr<SingBoxPlatform> platform) {
    if (registered())
        throw PlatformStateError("A SingBoxPlatform is already registered");
    registered() = platform.release();
}

void SingBoxPlatform::resetInstanceForTesting() {
    delete std::exchange(registered(), nullptr);
}

} // namespace solvane
