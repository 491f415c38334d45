#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace solvane::envelope_crypto {

class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// HMAC-SHA-256 of `data` under `key`, as 64 lowercase hexadecimal characters.
QString hmacSha256Hex(const QByteArray& key, const QByteArray& data);
QByteArray sha256(const QByteArray& data);
// `count` bytes from the operating system's secure generator.
QByteArray secureRandomBytes(int count);
// AES-256-GCM without additional data; throws CryptoError on a wrong tag or bad sizes.
QByteArray aes256GcmDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& ciphertext,
                            const QByteArray& tag);
// The inverse, for the server side and tests: returns ciphertext and fills `tag` (16 bytes).
QByteArray aes256GcmEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plaintext,
                            QByteArray& tag);

} // namespace solvane::envelope_crypto
