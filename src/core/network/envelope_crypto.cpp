/*
 * Wraps OpenSSL's hashing, random bytes and AES-256-GCM in functions that take and return byte
 * arrays. Most failures of the library become a CryptoError, so a caller never has to read an
 * OpenSSL return code. Both cipher directions follow the same path: choose the cipher, set the
 * nonce length, set key and nonce, process the data, finish, then cut the buffer to the length
 * produced.
 */
#include "network/envelope_crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

namespace solvane::envelope_crypto {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() {
    // The deleter frees the context on every way out, including the throws in the middle of a
    // cipher operation.
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw CryptoError("cannot create cipher context");
    return context;
}

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}
unsigned char* bytes(QByteArray& data) {
    // The non-const data() detaches a shared array first, so writing through this pointer does not
    // change other copies.
    return reinterpret_cast<unsigned char*>(data.data());
}

} // namespace

QString hmacSha256Hex(const QByteArray& key, const QByteArray& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()), bytes(data),
              static_cast<size_t>(data.size()), digest, &length))
        throw CryptoError("HMAC-SHA-256 failed");
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex());
}

QByteArray sha256(const QByteArray& data) {
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(bytes(data), static_cast<size_t>(data.size()), bytes(digest));
    return digest;
}

QByteArray secureRandomBytes(int count) {
    // The buffer starts uninitialised, so a failed generator has to throw: returning it would pass
    // off leftover memory as random bytes.
    QByteArray out(count, Qt::Uninitialized);
    if (RAND_bytes(bytes(out), count) != 1)
        throw CryptoError("secure random generator failed");
    return out;
}

QByteArray aes256GcmDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& ciphertext,
                            const QByteArray& tag) {
    if (key.size() != 32)
        throw CryptoError("AES-256-GCM key must be 32 bytes");
    if (iv.isEmpty())
        throw CryptoError("AES-GCM nonce is empty");
    if (tag.size() != 16)
        throw CryptoError("AES-GCM tag must be 16 bytes");
    auto context = newContext();
    int length = 0;
    // GCM gives as many bytes as it takes in, so the 16 extra are spare room: 100 bytes of
    // ciphertext allocate 116 and end as 100 after truncate.
    QByteArray plain(ciphertext.size() + 16, Qt::Uninitialized);
    // OpenSSL's control call takes a non-const pointer, hence the writable copy of the tag.
    QByteArray tagCopy = tag;
    // The order matters. The nonce length belongs to the chosen cipher and must be set before the
    // nonce is read; without that step OpenSSL assumes 12 bytes.
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) !=
            1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(iv)) != 1 ||
        EVP_DecryptUpdate(context.get(), bytes(plain), &length, bytes(ciphertext),
                          static_cast<int>(ciphertext.size())) != 1)
        throw CryptoError("AES-GCM decryption failed");
    int total = length;
    // The bytes in `plain` are unverified until the final call has compared the tag, which must be
    // set before it. On a mismatch the throw discards them, so the caller never sees text that
    // failed the check.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, 16, tagCopy.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), bytes(plain) + total, &length) != 1)
        throw CryptoError("AES-GCM authentication tag mismatch");
    total += length;
    plain.truncate(total);
    return plain;
}

QByteArray aes256GcmEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plaintext,
                            QByteArray& tag) {
    if (key.size() != 32)
        throw CryptoError("AES-256-GCM key must be 32 bytes");
    auto context = newContext();
    int length = 0;
    QByteArray cipher(plaintext.size() + 16, Qt::Uninitialized);
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) !=
            1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(iv)) != 1 ||
        EVP_EncryptUpdate(context.get(), bytes(cipher), &length, bytes(plaintext),
                          static_cast<int>(plaintext.size())) != 1)
        throw CryptoError("AES-GCM encryption failed");
    // `length` is overwritten by each call, so the running total is kept apart and also gives the
    // final call its place to write.
    int total = length;
    if (EVP_EncryptFinal_ex(context.get(), bytes(cipher) + total, &length) != 1)
        throw CryptoError("AES-GCM encryption failed");
    total += length;
    cipher.truncate(total);
    // The tag covers the whole message and can be fetched only after the final call.
    tag = QByteArray(16, Qt::Uninitialized);
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, tag.data()) != 1)
        throw CryptoError("AES-GCM tag unavailable");
    return cipher;
}

} // namespace solvane::envelope_crypto
