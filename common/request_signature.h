#pragma once

// The signed query of account-service requests.
//
// The signed map holds every query parameter that is sent except "signature", plus "method" (upper case)
// and "path" (the service path without the "/pbxproj" prefix). Its keys are sorted ascending by byte value,
// joined as "key=value" pairs with "&" (no percent-encoding, no trimming), and the text is authenticated with
// HMAC-SHA-256 keyed by the signing key's UTF-8 bytes. The signature is the digest in 64 lowercase hex
// digits.

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace solvane::protocol {

// HMAC-SHA-256 under one key, set up once: each digest then costs only the hashing, where a one-shot HMAC
// looks up the algorithm and expands the key again for every message. One instance per thread.
class HmacSha256 {
public:
    explicit HmacSha256(std::string_view key);
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    // The digest of `text` as 64 lowercase hexadecimal characters.
    std::string hexDigest(std::string_view text);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// "k1=v1&k2=v2..." in ascending key order.
std::string canonicalQuery(const std::map<std::string, std::string>& signedMap);
// HMAC-SHA-256 of `text` keyed by `key`, as 64 lowercase hexadecimal characters.
std::string hmacSha256Hex(std::string_view key, std::string_view text);
// The signature of `signedMap` (which must already hold "method" and "path").
std::string requestSignature(std::string_view signingKey,
                             const std::map<std::string, std::string>& signedMap);
// Constant-time comparison of two texts of equal length (false for different lengths).
bool equalConstantTime(std::string_view a, std::string_view b);

} // namespace solvane::protocol
