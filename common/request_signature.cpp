/*
 * Computes HMAC-SHA-256 digests and builds the request signature from them. requestSignature joins
 * the map into one text and passes it to hmacSha256Hex, which sets up an HmacSha256 for that
 * single digest. A caller with many texts under one key can hold an HmacSha256 instead, as
 * hexDigest restarts the same context each time. OpenSSL failures throw, so no partial digest is
 * returned.
 */
#include "common/request_signature.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <stdexcept>

namespace solvane::protocol {

struct HmacSha256::State {
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* ctx = nullptr;
    // Both free functions accept null, so a set-up that stopped halfway is released too.
    ~State() {
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_free(mac);
    }
};

HmacSha256::HmacSha256(std::string_view key) : state_(std::make_unique<State>()) {
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    state_->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (state_->mac != nullptr)
        state_->ctx = EVP_MAC_CTX_new(state_->mac);
    // An empty key is a valid HMAC key; OpenSSL wants a non-null pointer for it.
    static const unsigned char kNoKey = 0;
    const auto* keyBytes = key.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(key.data());
    // A null context also covers a failed fetch. When this throws, the finished state_ member is
    // still destroyed and frees what was made.
    if (state_->ctx == nullptr || EVP_MAC_init(state_->ctx, keyBytes, key.size(), params) != 1)
        throw std::runtime_error("HMAC-SHA-256 set-up failed");
}

// Defined here because the unique_ptr needs the complete State to delete it.
HmacSha256::~HmacSha256() = default;

std::string HmacSha256::hexDigest(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    // A null key restarts the context with the key it already holds.
    if (EVP_MAC_init(state_->ctx, nullptr, 0, nullptr) != 1 ||
        EVP_MAC_update(state_->ctx, reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1 ||
        EVP_MAC_final(state_->ctx, digest, &length, sizeof digest) != 1)
        throw std::runtime_error("HMAC-SHA-256 failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex(length * 2, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        // High half first: the byte 0xa7 becomes "a7".
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 0x0f];
    }
    return hex;
}

std::string canonicalQuery(const std::map<std::string, std::string>& signedMap) {
    std::string out;
    for (const auto& [key, value] : signedMap) {
        // Every pair adds at least '=', so the text is empty only before the first one, even if a
        // key is empty.
        if (!out.empty())
            out += '&';
        out += key;
        out += '=';
        out += value;
    }
    return out;
}

std::string hmacSha256Hex(std::string_view key, std::string_view text) {
    return HmacSha256(key).hexDigest(text);
}

std::string requestSignature(std::string_view signingKey,
                             const std::map<std::string, std::string>& signedMap) {
    return hmacSha256Hex(signingKey, canonicalQuery(signedMap));
}

bool equalConstantTime(std::string_view a, std::string_view b) {
    // The sizes are compared first, so the byte comparison never reads past the shorter text.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace solvane::protocol
