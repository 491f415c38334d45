#pragma once

#include <nlohmann/json.hpp>

#include <QVariant>

namespace solvane {

// The value as Qt sees it (objects become QVariantMap, arrays QVariantList), for the screens.
QVariant toVariant(const nlohmann::ordered_json& value);

} // namespace solvane
