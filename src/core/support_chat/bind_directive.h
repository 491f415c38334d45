#pragma once

// The "bind:" directive of an agent's chat message: "bind:<Base64 of UTF-8 JSON>", the JSON being a list of
// pins in the form /getdns answers with.

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace solvane {

// The directive's JSON when `content` starts with "bind:" (blanks around the payload allowed); none for any
// other message. Throws std::invalid_argument when the payload is not strict Base64 or not UTF-8, and
// MalformedJsonError when it is not JSON or nested too deeply.
std::optional<nlohmann::ordered_json> bindPayloadOf(const QString& content);

} // namespace solvane
