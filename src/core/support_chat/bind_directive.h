#pragma once

// The "bind:" directive of an agent's chat message, by which the operator hands the account channel new pins:
// "bind:<Base64 of UTF-8 JSON>". The JSON is an object {"pins": "<text of a JSON array of pins, in the form
// /getdns answers with>", "signature": "<Base64 of the Ed25519 signature of that text's UTF-8 bytes>"},
// signed with the operator's key; the operator's tooling signs the text exactly as it stands in the object.

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <stdexcept>

namespace solvane {

// Why a well-formed directive changes nothing: not signed, signed by another key, no key to check it with.
class BindDirectiveRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The directive's JSON when `content` starts with "bind:" (blanks around the payload allowed); none for any
// other message. Throws std::invalid_argument when the payload is not strict Base64 or not UTF-8, and
// MalformedJsonError when it is not JSON or nested too deeply.
std::optional<nlohmann::ordered_json> bindPayloadOf(const QString& content);

// The pins of a directive's JSON once its signature has been checked against `publicKey` (Base64 of the raw
// 32-byte Ed25519 key). Throws BindDirectiveRefused when the JSON is not the signed form, the signature does
// not verify or there is no valid key, and MalformedJsonError when the signed text is not JSON.
nlohmann::ordered_json signedBindPins(const nlohmann::ordered_json& payload, const QString& publicKey);

} // namespace solvane
