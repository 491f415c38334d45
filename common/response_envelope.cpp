/*
 * Encrypts text into a Base64 nonce, ciphertext and tag with AES-256-GCM, and turns such a triple
 * back into text. The constructor loads the key into one context for encryption and one for
 * decryption, so seal and open only hand a new nonce to a context that already holds the key. Each
 * context carries the state of the message in progress, which is why two threads must not share an
 * instance. The free functions derive a key from a seed, or build a cipher for a single message
 * and pay for the key set-up on every call.
 */
#include "common/response_envelope.h"

#include "common/base64.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace solvane::protocol {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytes(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

} // namespace

// Owns the three OpenSSL handles. When the EnvelopeCipher constructor throws, state_ is already
// built, so this destructor still runs; the OpenSSL free functions accept null, which covers a
// half-finished set-up.
struct EnvelopeCipher::State {
    EVP_CIPHER* cipher = nullptr;
    EVP_CIPHER_CTX* encrypt = nullptr;
    EVP_CIPHER_CTX* decrypt = nullptr;
    ~State() {
        EVP_CIPHER_CTX_free(decrypt);
        EVP_CIPHER_CTX_free(encrypt);
        EVP_CIPHER_free(cipher);
    }
};

EnvelopeCipher::EnvelopeCipher(std::string_view key) : state_(std::make_unique<State>()) {
    if (key.size() != kKeySize)
        throw std::invalid_argument("envelope key must be 32 bytes");
    State& s = *state_;
    s.cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    s.encrypt = EVP_CIPHER_CTX_new();
    s.decrypt = EVP_CIPHER_CTX_new();
    // The order counts: the nonce length can only be set once a cipher is chosen, and the key
    // follows with a null cipher argument, which keeps that choice. The chain stops at the first
    // failing call.
    if (s.cipher == nullptr || s.encrypt == nullptr || s.decrypt == nullptr ||
        EVP_EncryptInit_ex(s.encrypt, s.cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(s.encrypt, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(s.encrypt, nullptr, nullptr, bytes(key), nullptr) != 1 ||
        EVP_DecryptInit_ex(s.decrypt, s.cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(s.decrypt, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(s.decrypt, nullptr, nullptr, bytes(key), nullptr) != 1)
        throw std::runtime_error("AES-256-GCM set-up failed");
}

// Defaulted here because unique_ptr needs the complete State type to delete it, and the header
// only declares it.
EnvelopeCipher::~EnvelopeCipher() = default;

SealedEnvelope EnvelopeCipher::seal(std::string_view plaintext) {
    std::string nonce(kNonceSize, '\0');
    // GCM loses its protection when a nonce repeats under one key, so a failed generator must stop
    // the call before the zero-filled nonce is used.
    if (RAND_bytes(bytes(nonce), static_cast<int>(nonce.size())) != 1)
        throw std::runtime_error("random generator failed");
    EVP_CIPHER_CTX* ctx = state_->encrypt;
    std::string ciphertext(plaintext.size(), '\0');
    std::string tag(kTagSize, '\0');
    int length = 0;
    int finalLength = 0;
    // Null cipher and key arguments keep the ones from the constructor. The tag can be read only
    // after the final call.
    if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx, bytes(ciphertext), &length, bytes(plaintext),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx, bytes(ciphertext) + length, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag.data()) != 1)
        throw std::runtime_error("AES-256-GCM encryption failed");
    ciphertext.resize(static_cast<std::size_t>(length + finalLength));
    return {base64Encode(nonce), base64Encode(ciphertext), base64Encode(tag)};
}

std::optional<std::string> EnvelopeCipher::open(std::string_view iv, std::string_view data,
                                                std::string_view tag) {
    const auto nonce = base64Decode(iv);
    const auto ciphertext = base64Decode(data);
    auto tagBytes = base64Decode(tag);
    // The sizes are checked first because OpenSSL reads exactly 12 and 16 bytes from these buffers
    // without knowing their lengths.
    if (!nonce || !ciphertext || !tagBytes || nonce->size() != kNonceSize || tagBytes->size() != kTagSize)
        return std::nullopt;
    EVP_CIPHER_CTX* ctx = state_->decrypt;
    std::string plaintext(ciphertext->size(), '\0');
    int length = 0;
    int finalLength = 0;
    // The update call writes plaintext before the tag has been checked; only the final call
    // compares it. On failure the buffer is therefore dropped, never returned.
    if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, bytes(*nonce)) != 1 ||
        EVP_DecryptUpdate(ctx, bytes(plaintext), &length, bytes(*ciphertext),
                          static_cast<int>(ciphertext->size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tagBytes->data()) != 1 ||
        EVP_DecryptFinal_ex(ctx, bytes(plaintext) + length, &finalLength) != 1)
        return std::nullopt;
    plaintext.resize(static_cast<std::size_t>(length + finalLength));
    return plaintext;
}

std::string deriveEnvelopeKey(std::string_view keySeed) {
    // The digest length equals kKeySize, so a seed of any length gives a key the constructor
    // accepts.
    std::string key(SHA256_DIGEST_LENGTH, '\0');
    SHA256(bytes(keySeed), keySeed.size(), bytes(key));
    return key;
}

SealedEnvelope sealEnvelope(std::string_view key, std::string_view plaintext) {
    return EnvelopeCipher(key).seal(plaintext);
}

std::optional<std::string> openEnvelope(std::string_view key, const SealedEnvelope& envelope) {
    // Tested here because the constructor would throw for a wrong size. A failing OpenSSL set-up
    // still throws.
    if (key.size() != kKeySize)
        return std::nullopt;
    return EnvelopeCipher(key).open(envelope.iv, envelope.data, envelope.tag);
}

} // namespace solvane::protocol
