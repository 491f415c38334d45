#pragma once

// Writes the client profile (an INI file whose keys are the client's settings keys) that points every
// outside address at the devstack. Devstack-only values live in the [devstack] group, which the client
// ignores. The file holds the signing key and seed, so it is written with mode 0600.

#include "devstack/devstack_options.h"
#include "devstack/devstack_secrets.h"

#include <filesystem>
#include <string>

namespace solvane::devstack {

struct ProfileValues {
    std::string defaultPinSha;
    std::filesystem::path caBundle;
};

std::string renderProfile(const DevstackOptions& options, const DevstackSecrets& secrets,
                          const ProfileValues& values);
void writeProfile(const DevstackOptions& options, const DevstackSecrets& secrets,
                  const ProfileValues& values);

} // namespace solvane::devstack
