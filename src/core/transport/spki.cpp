/*
 * Cuts the public key structure out of a DER certificate and hashes it, so a renewed certificate
 * that keeps its key gives the same digest.
 */
#include "transport/spki.h"

#include "common/spki_pin.h"
#include "transport/envelope_crypto.h"
#include "transport/transport_error.h"

namespace solvane {

namespace {

[[noreturn]] void fail() {
    throw TlsHandshakeError(QStringLiteral("Cannot extract SPKI from certificate"));
}

} // namespace

QByteArray extractSpki(const QByteArray& der) {
    const auto spki = protocol::spkiDerOfCertificate(
        std::string_view(der.constData(), static_cast<std::size_t>(der.size())));
    if (!spki)
        fail();
    return QByteArray(spki->data(), static_cast<qsizetype>(spki->size()));
}

// A certificate that cannot be parsed throws from extractSpki before anything is hashed.
QString spkiSha256Base64(const QByteArray& der) {
    return QString::fromLatin1(envelope_crypto::sha256(extractSpki(der)).toBase64());
}

} // namespace solvane
