#pragma once

// Pins of the account service: standard Base64 (44 characters) of the SHA-256 digest of the DER-encoded
// subjectPublicKeyInfo of the server certificate.

#include <optional>
#include <string>
#include <string_view>

namespace solvane::protocol {

// The pin of a DER certificate, or none when it does not parse.
std::optional<std::string> spkiPinFromCertificateDer(std::string_view der);
// The pin of a DER subjectPublicKeyInfo.
std::string spkiPinFromSpkiDer(std::string_view spkiDer);

} // namespace solvane::protocol
