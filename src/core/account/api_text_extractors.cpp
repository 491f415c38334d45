/*
 * Digs a readable text out of loosely shaped JSON answers, where an error may sit at the top level
 * or under "data" and may be a string, a list or an object of lists. Lookups go through
 * lenient::member and a null result means missing, so the functions chain fallbacks without type
 * checks at each step. Blank texts are skipped, and none tells the caller to supply its own
 * wording.
 */
#include "account/api_text_extractors.h"

#include <QStringList>

namespace solvane {
namespace {

using lenient::Json;

std::optional<QString> nonBlankText(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(value.get_ref<const std::string&>()).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// Returns a reference, so the fallback is a static null value that outlives the call.
const Json& dataObject(const Json& map) {
    static const Json none;
    const Json& data = lenient::member(map, "data");
    return data.is_object() ? data : none;
}

} // namespace

std::optional<QString> extractApiMessage(const Json& map) {
    const Json& data = dataObject(map);
    for (const char* key : {"message", "msg", "errors", "detail", "reason", "email", "password"}) {
        // A member holding null counts as missing.
        const Json& own = lenient::member(map, key);
        // The fallback works per key: a blank "message" in the map hides the one in "data", and
        // the search moves on to "msg".
        const Json& value = own.is_null() ? lenient::member(data, key) : own;
        if (const auto text = nonBlankText(value))
            return text;
    }
    return std::nullopt;
}

std::optional<QString> extractAuthFirstError(const Json& map) {
    const Json& data = dataObject(map);
    const Json& ownOfData = lenient::member(data, "errors");
    const Json& errors = ownOfData.is_null() ? lenient::member(map, "errors") : ownOfData;
    if (!errors.is_object() || errors.empty())
        return std::nullopt;
    const Json& first = errors.begin().value();
    if (first.is_array()) {
        // Blank entries are passed over, so ["", "Too short"] gives "Too short"; an array without
        // usable strings, such as [42], falls back to the text form of its first element.
        for (const auto& element : first)
            if (const auto text = nonBlankText(element))
                return text;
        return first.empty() ? std::nullopt : lenient::textFormOf(first.front());
    }
    if (first.is_string())
        return nonBlankText(first);
    return lenient::textFormOf(first);
}

std::optional<QString> extractAllFieldErrors(const Json& map) {
    const Json& errors = lenient::member(map, "errors");
    if (!errors.is_object() || errors.empty())
        return std::nullopt;
    QStringList collected;
    for (const auto& [field, value] : errors.items()) {
        if (value.is_array()) {
            for (const auto& element : value)
                if (const auto text = nonBlankText(element))
                    collected.append(*text);
        } else if (value.is_string()) {
            if (const auto text = nonBlankText(value))
                collected.append(*text);
        } else if (const auto text = lenient::textFormOf(value)) {
            collected.append(*text);
        }
    }
    return collected.isEmpty() ? std::nullopt : std::optional(collected.join(QLatin1Char('\n')));
}

} // namespace solvane
