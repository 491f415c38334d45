/*
 * Turns the control API's answers into plain values and decides which deviations are errors and
 * which become a default. Each reader first parses through parsePeerJsonOrThrow and lets its
 * exceptions pass. After that the traffic reader is strict about types and ranges, while the
 * version and delay readers fall back to the text "null" and to an empty result.
 */
#include "engine_control/clash_api_json.h"

#include "engine_control/clash_api_service.h"
#include "utils/peer_json.h"

#include <cstdint>
#include <limits>

namespace solvane {

namespace {

using Json = nlohmann::ordered_json;

qint64 trafficMember(const Json& message, const char* name) {
    const auto it = message.find(name);
    if (it == message.end() || it->is_null())
        return 0;
    // Checked before the conversion, which would turn 9223372036854775808 (2^63) into a negative
    // count.
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        throw ClashApiError(std::string("Traffic member '") + name + "' is out of range");
    if (!it->is_number_integer())
        throw ClashApiError(std::string("Traffic member '") + name + "' is not an integer");
    return it->get<qint64>();
}

QString versionText(const Json& answer) {
    const auto it = answer.is_object() ? answer.find("version") : answer.end();
    if (answer.is_object() && it != answer.end()) {
        if (it->is_string())
            return QString::fromStdString(it->get<std::string>());
        // A version that is no string is given as its JSON text, so the number 1.5 becomes "1.5".
        return QString::fromStdString(it->dump());
    }
    return QStringLiteral("null");
}

} // namespace

ClashTrafficData trafficSampleOf(const QString& text) {
    const Json message = parsePeerJsonOrThrow(text);
    if (!message.is_object())
        throw ClashApiError("Traffic message is not a JSON object");
    return ClashTrafficData{trafficMember(message, "up"), trafficMember(message, "down")};
}

QString versionTextOf(const QByteArray& body) {
    return versionText(parsePeerJsonOrThrow(body));
}

std::optional<int> delayOf(const QByteArray& body) {
    const Json result = parsePeerJsonOrThrow(body);
    const auto it = result.is_object() ? result.find("delay") : result.end();
    // An unsigned value above the qint64 range turns negative in get and fails the test for more
    // than 0. A delay of 0, -5 or 12.5 gives no result either.
    if (result.is_object() && it != result.end() && it->is_number_integer() && it->get<qint64>() > 0 &&
        it->get<qint64>() <= std::numeric_limits<int>::max())
        return static_cast<int>(it->get<qint64>());
    return std::nullopt;
}

} // namespace solvane
