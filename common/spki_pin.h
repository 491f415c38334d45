#pragma once

// Pins of the account service: standard Base64 (44 characters) of the SHA-256 digest of the DER-encoded
// subjectPublicKeyInfo of the server certificate.

#include <optional>
#include <string>
#include <string_view>

namespace solvane::protocol {

// The subjectPublicKeyInfo of an X.509 v3 certificate (element 6 of the TBSCertificate) exactly as its bytes
// stand in `der`, or none on any other structure. A flat reader: no re-encoding, so client and server hash
// the same bytes even when the certificate's DER is not canonical.
std::optional<std::string_view> spkiDerOfCertificate(std::string_view der);
// The pin of a DER certificate (over spkiDerOfCertificate), or none when it does not parse.
std::optional<std::string> spkiPinFromCertificateDer(std::string_view der);
// The pin of a DER subjectPublicKeyInfo.
std::string spkiPinFromSpkiDer(std::string_view spkiDer);

} // namespace solvane::protocol
