#pragma once

// The signature of the support chat's bind directive: Ed25519 over the UTF-8 bytes of the directive's pins
// text, made with the operator's key and checked by the client with the operator's public key. Keys and
// signatures travel as standard Base64 (a public key and a private seed are 32 bytes, a signature 64).

#include <optional>
#include <string>
#include <string_view>

namespace solvane::protocol {

struct BindKeyPair {
    std::string seedBase64;      // the private key's 32-byte seed
    std::string publicKeyBase64; // the public key's 32 bytes
};

// A new key pair from the OpenSSL generator.
BindKeyPair generateBindKeyPair();
// The pair of a Base64 seed, or none when it is not a 32-byte seed.
std::optional<BindKeyPair> bindKeyPairOfSeed(std::string_view seedBase64);
// The Base64 signature of `pinsText` with the key pair's private key.
std::string signBindPins(const BindKeyPair& keys, std::string_view pinsText);
// Whether `signatureBase64` is a valid signature of `pinsText` by `publicKeyBase64`; false for any malformed
// key or signature.
bool bindPinsSignatureVerifies(std::string_view publicKeyBase64, std::string_view pinsText,
                               std::string_view signatureBase64);

} // namespace solvane::protocol
