/*
 * Makes Ed25519 key pairs and uses them to sign and verify, taking and returning Base64 while
 * OpenSSL works on the raw bytes. A new pair is a random seed passed through the same derivation
 * that restores a stored one. Signing rebuilds the private key from the seed on each call, and
 * verifying needs only the public key. Malformed input gives no pair or a false result, whereas a
 * failure to generate or sign throws.
 */
#include "common/bind_signature.h"

#include "common/base64.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace solvane::protocol {
namespace {

constexpr std::size_t kKeyBytes = 32;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

Key privateKeyOf(std::string_view seed) {
    return Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytesOf(seed), seed.size()),
               &EVP_PKEY_free);
}

} // namespace

std::optional<BindKeyPair> bindKeyPairOfSeed(std::string_view seedBase64) {
    const auto seed = base64Decode(seedBase64);
    // The decoder accepts any length, so the size is checked here before the bytes are used as a
    // key.
    if (!seed || seed->size() != kKeyBytes)
        return std::nullopt;
    const Key key = privateKeyOf(*seed);
    std::string publicKey(kKeyBytes, '\0');
    // OpenSSL reads this as the buffer's capacity and overwrites it with the number of bytes
    // written, hence the second check below.
    std::size_t length = publicKey.size();
    if (!key ||
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(publicKey.data()), &length) !=
            1 ||
        length != kKeyBytes)
        return std::nullopt;
    // The seed text can be kept as given, since the decoder accepts only the canonical form.
    return BindKeyPair{std::string(seedBase64), base64Encode(publicKey)};
}

BindKeyPair generateBindKeyPair() {
    std::string seed(kKeyBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(seed.data()), int(seed.size())) != 1)
        throw std::runtime_error("random generator failed");
    const auto pair = bindKeyPairOfSeed(base64Encode(seed));
    if (!pair)
        throw std::runtime_error("cannot make an Ed25519 key");
    return *pair;
}

std::string signBindPins(const BindKeyPair& keys, std::string_view pinsText) {
    const auto seed = base64Decode(keys.seedBase64);
    // A seed that does not decode leaves the key null, so it ends in the same throw as an OpenSSL
    // failure.
    const Key key = seed ? privateKeyOf(*seed) : Key(nullptr, &EVP_PKEY_free);
    const DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    // Ed25519 does its own hashing, so no digest is named and the whole text goes through the
    // one-shot call rather than update and final steps.
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       bytesOf(pinsText), pinsText.size()) != 1)
        throw std::runtime_error("cannot sign with the bind key");
    signature.resize(length);
    return base64Encode(signature);
}

bool bindPinsSignatureVerifies(std::string_view publicKeyBase64, std::string_view pinsText,
                               std::string_view signatureBase64) {
    const auto publicKey = base64Decode(publicKeyBase64);
    const auto signature = base64Decode(signatureBase64);
    if (!publicKey || publicKey->size() != kKeyBytes || !signature)
        return false;
    const Key key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytesOf(*publicKey), publicKey->size()),
        &EVP_PKEY_free);
    const DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The null checks come first so that OpenSSL gets a real key and context. Results are compared
    // with 1 because an error can be negative, which would count as true.
    return key && context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), bytesOf(*signature), signature->size(), bytesOf(pinsText),
                            pinsText.size()) == 1;
}

} // namespace solvane::protocol
