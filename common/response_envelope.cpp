#include "common/response_envelope.h"

#include "common/base64.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <stdexcept>

namespace solvane::protocol {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytes(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

} // namespace

std::string deriveEnvelopeKey(std::string_view keySeed) {
    std::string key(SHA256_DIGEST_LENGTH, '\0');
    SHA256(bytes(keySeed), keySeed.size(), bytes(key));
    return key;
}

SealedEnvelope sealEnvelope(std::string_view key, std::string_view plaintext) {
    if (key.size() != kKeySize)
        throw std::invalid_argument("envelope key must be 32 bytes");
    std::string nonce(kNonceSize, '\0');
    if (RAND_bytes(bytes(nonce), static_cast<int>(nonce.size())) != 1)
        throw std::runtime_error("random generator failed");
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string ciphertext(plaintext.size(), '\0');
    std::string tag(kTagSize, '\0');
    int length = 0;
    int finalLength = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), bytes(ciphertext), &length, bytes(plaintext),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), bytes(ciphertext) + length, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag.data()) != 1)
        throw std::runtime_error("AES-256-GCM encryption failed");
    ciphertext.resize(static_cast<std::size_t>(length + finalLength));
    return {base64Encode(nonce), base64Encode(ciphertext), base64Encode(tag)};
}

std::optional<std::string> openEnvelope(std::string_view key, const SealedEnvelope& envelope) {
    const auto nonce = base64Decode(envelope.iv);
    const auto ciphertext = base64Decode(envelope.data);
    auto tag = base64Decode(envelope.tag);
    if (key.size() != kKeySize || !nonce || !ciphertext || !tag || nonce->size() != kNonceSize ||
        tag->size() != kTagSize)
        return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string plaintext(ciphertext->size(), '\0');
    int length = 0;
    int finalLength = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(*nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), bytes(plaintext), &length, bytes(*ciphertext),
                          static_cast<int>(ciphertext->size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag->data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytes(plaintext) + length, &finalLength) != 1)
        return std::nullopt;
    plaintext.resize(static_cast<std::size_t>(length + finalLength));
    return plaintext;
}

} // namespace solvane::protocol
