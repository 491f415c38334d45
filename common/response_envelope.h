#pragma once

// The encrypted answer envelope of the account service:
//   {"v": 1, "iv": Base64(12-byte nonce), "data": Base64(ciphertext), "tag": Base64(16-byte GCM tag)}
// AES-256-GCM without additional authenticated data; the key is SHA-256 of the key seed's UTF-8 bytes; the
// plaintext is the UTF-8 JSON text of the answer object.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace solvane::protocol {

struct SealedEnvelope {
    std::string iv;   // Base64
    std::string data; // Base64
    std::string tag;  // Base64
};

// AES-256-GCM under one envelope key, with the cipher and its key schedule set up once: sealing or opening
// an envelope then only sets the nonce. One instance per thread.
class EnvelopeCipher {
public:
    // Throws std::invalid_argument unless `key` has 32 bytes.
    explicit EnvelopeCipher(std::string_view key);
    ~EnvelopeCipher();
    EnvelopeCipher(const EnvelopeCipher&) = delete;
    EnvelopeCipher& operator=(const EnvelopeCipher&) = delete;

    // Encrypts `plaintext` with a fresh random nonce.
    SealedEnvelope seal(std::string_view plaintext);
    // The plaintext, or none when a member is not Base64, the nonce or tag has the wrong size or the tag
    // fails. The members are the envelope's Base64 texts.
    std::optional<std::string> open(std::string_view iv, std::string_view data, std::string_view tag);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// SHA-256 of the seed: the 32-byte envelope key.
std::string deriveEnvelopeKey(std::string_view keySeed);
// Encrypts `plaintext` under `key` with a fresh random nonce.
SealedEnvelope sealEnvelope(std::string_view key, std::string_view plaintext);
// The plaintext, or none when the key is not 32 bytes, a member is not Base64, the nonce or tag has the
// wrong size or the tag fails.
std::optional<std::string> openEnvelope(std::string_view key, const SealedEnvelope& envelope);

} // namespace solvane::protocol
