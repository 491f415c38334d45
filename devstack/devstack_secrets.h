#pragma once

// The service's shared secrets: the request signing key (15 ASCII characters), the envelope key seed
// (10 ASCII characters) and the operator's key that signs the chat's bind directives (an Ed25519 seed).
// Generated randomly on first start and kept in "secrets.json" (mode 0600) in the state folder; never
// printed.

#include "common/bind_signature.h"

#include <filesystem>
#include <string>

namespace solvane::devstack {

struct DevstackSecrets {
    std::string signingKey;
    std::string aesKeySeed;
    protocol::BindKeyPair bindKeys;

    static DevstackSecrets loadOrCreate(const std::filesystem::path& stateDir);
};

// `length` random characters from [A-Za-z0-9], drawn from the OpenSSL generator.
std::string randomAlphanumeric(std::size_t length);
// `bytes` random bytes as lowercase hexadecimal.
std::string randomHex(std::size_t bytes);
// Writes `text` to `path` with mode 0600 (created or replaced).
void writePrivateFile(const std::filesystem::path& path, const std::string& text);

} // namespace solvane::devstack
