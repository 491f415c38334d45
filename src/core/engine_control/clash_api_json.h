#pragma once

// Readers of the JSON the proxy core's control API answers with.

#include "engine_control/clash_traffic_data.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace solvane {

// A /traffic message {"up": n, "down": n}; a missing or null member reads as 0. Throws MalformedJsonError
// (not JSON, or nested too deeply) or ClashApiError (not an object, a member not an integer or out of range).
ClashTrafficData trafficSampleOf(const QString& text);

// The "version" of a /version answer as text ("null" when it has none). Throws MalformedJsonError.
QString versionTextOf(const QByteArray& body);

// The "delay" of a delay-test answer in milliseconds when it is an integer from 1 to INT_MAX. Throws
// MalformedJsonError.
std::optional<int> delayOf(const QByteArray& body);

} // namespace solvane
