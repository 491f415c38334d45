/*
 * Wraps OpenSSL's SHA-256 and random generator for QByteArray, with buffers sized up front and
 * filled in place.
 */
#include "transport/envelope_crypto.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

namespace solvane::envelope_crypto {

namespace {

unsigned char* bytes(QByteArray& data) {
    return reinterpret_cast<unsigned char*>(data.data());
}
const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

} // namespace

QByteArray sha256(const QByteArray& data) {
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(bytes(data), static_cast<size_t>(data.size()), bytes(digest));
    return digest;
}

QByteArray secureRandomBytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    // The buffer starts uninitialised, so a failed call must throw; its contents must never go out
    // as random bytes.
    if (RAND_bytes(bytes(out), count) != 1)
        throw CryptoError("secure random generator failed");
    return out;
}

} // namespace solvane::envelope_crypto
