#pragma once

namespace solvane {

class SingBoxPlatform;

// Registers the desktop engine platform unless one is registered, logging "[SingBox] Initialized Windows
// platform" when it does.
void initializeSingBoxPlatform();

// The registered platform, registering it first when needed.
SingBoxPlatform& singBoxPlatform();

} // namespace solvane
