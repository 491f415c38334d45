#pragma once

#include <QByteArray>
#include <QString>

namespace solvane {

// The complete DER encoding of the subjectPublicKeyInfo of an X.509 v3 certificate (element 6 of the
// TBSCertificate). Throws TlsHandshakeError("Cannot extract SPKI from certificate") on any other structure.
QByteArray extractSpki(const QByteArray& der);

// Standard Base64 (44 characters) of the SHA-256 digest of the certificate's subjectPublicKeyInfo.
QString spkiSha256Base64(const QByteArray& der);

} // namespace solvane
