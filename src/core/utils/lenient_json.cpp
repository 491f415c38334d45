/*
 * Readers that turn a JSON value of uncertain type into a Qt or standard type without throwing on
 * a mismatch. A lookup goes through member(), which answers null for a missing key, and the typed
 * readers turn that null into their own empty form.
 */
#include "utils/lenient_json.h"

#include <charconv>
#include <limits>

namespace solvane::lenient {
namespace {

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

// The reference leads into `object` or to one shared static null, so it must not outlive `object`.
const Json& member(const Json& object, std::string_view key) {
    static const Json null;
    if (!object.is_object())
        return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

Json objectOf(const Json& value) {
    return value.is_object() ? value : Json::object();
}

Json arrayOf(const Json& value) {
    return value.is_array() ? value : Json::array();
}

std::optional<QString> textOf(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get_ref<const std::string&>());
}

std::optional<qint64> intOf(const Json& value) {
    if (value.is_number_integer()) {
        // A larger unsigned value would wrap to a negative one: 9223372036854775808 reads as
        // absent, not as the lowest qint64.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.get<qint64>();
    }
    if (!value.is_string())
        return std::nullopt;
    auto text = trimmed(value.get_ref<const std::string&>());
    if (text.empty())
        return std::nullopt;
    const std::size_t digitsFrom = (text.front() == '-' || text.front() == '+') ? 1 : 0;
    if (digitsFrom == text.size())
        return std::nullopt;
    // Checked before the plus is dropped; otherwise "+-5" would become "-5" and pass as a number.
    for (std::size_t i = digitsFrom; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    // from_chars takes a minus but no plus, so " +42 " is trimmed to "+42" and parsed as "42".
    if (text.front() == '+')
        text.remove_prefix(1);
    qint64 result = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
    // Digits beyond the range of qint64 end here as absent, not clamped.
    if (ec != std::errc{} || ptr != text.data() + text.size())
        return std::nullopt;
    return result;
}

std::optional<bool> boolOf(const Json& value) {
    if (!value.is_boolean())
        return std::nullopt;
    return value.get<bool>();
}

std::optional<double> numberOf(const Json& value) {
    if (value.is_number())
        return value.get<double>();
    if (!value.is_string())
        return std::nullopt;
    const auto text = QString::fromStdString(value.get_ref<const std::string&>()).trimmed();
    bool ok = false;
    const double result = text.toDouble(&ok);
    return ok ? std::optional(result) : std::nullopt;
}

std::optional<QString> textFormOf(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>());
    // 42 gives "42" and {"a": 1} gives {"a":1}, with members in their original order.
    return QString::fromStdString(value.dump());
}

} // namespace solvane::lenient
