#include "common/spki_pin.h"

#include "common/base64.h"

#include <openssl/sha.h>
#include <openssl/x509.h>

#include <memory>

namespace solvane::protocol {

std::string spkiPinFromSpkiDer(std::string_view spkiDer) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(spkiDer.data()), spkiDer.size(), digest);
    return base64Encode({reinterpret_cast<const char*>(digest), sizeof digest});
}

std::optional<std::string> spkiPinFromCertificateDer(std::string_view der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())),
                                                     X509_free);
    if (!cert)
        return std::nullopt;
    unsigned char* spki = nullptr;
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &spki);
    if (length <= 0)
        return std::nullopt;
    std::string pin =
        spkiPinFromSpkiDer({reinterpret_cast<const char*>(spki), static_cast<std::size_t>(length)});
    OPENSSL_free(spki);
    return pin;
}

} // namespace solvane::protocol
