#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace solvane {

// Unix seconds (a number, or text holding a decimal integer) as "YYYY-MM-DDTHH:MM:SS.000Z", the form of the
// chat contact's time attributes; none otherwise and outside the years 1 to 9999.
std::optional<QString> chatTimestamp(const nlohmann::ordered_json& value);

} // namespace solvane
