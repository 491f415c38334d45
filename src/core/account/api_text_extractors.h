#pragma once

// Texts for the user taken from account-service answers.

#include "utils/lenient_json.h"

#include <QString>

#include <optional>

namespace solvane {

// The first non-blank text among "message", "msg", "errors", "detail", "reason", "email", "password" of the
// map (or of its "data" object when the map lacks the key), trimmed.
std::optional<QString> extractApiMessage(const lenient::Json& map);
// The first field error of the "errors" object (of "data", else of the map itself).
std::optional<QString> extractAuthFirstError(const lenient::Json& map);
// Every field error of the map's "errors" object, joined by line breaks.
std::optional<QString> extractAllFieldErrors(const lenient::Json& map);

} // namespace solvane
