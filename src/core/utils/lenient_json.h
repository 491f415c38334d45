#pragma once

// Lenient reading of account-service JSON: a missing key or a value of another type reads as the empty form
// (empty object, empty array, absent), and integers may also come as text holding digits.

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <string_view>

namespace solvane::lenient {

using Json = nlohmann::ordered_json;

// The member `key` of `object` when `object` is an object holding it; otherwise null.
const Json& member(const Json& object, std::string_view key);

Json objectOf(const Json& value);
Json arrayOf(const Json& value);
std::optional<QString> textOf(const Json& value);
// An integer, or text holding an optional sign and digits only (surrounding blanks allowed).
std::optional<qint64> intOf(const Json& value);
std::optional<bool> boolOf(const Json& value);
// Any number, or text holding a decimal number.
std::optional<double> numberOf(const Json& value);
// The value's text form: a text as it is, a number or boolean as written in JSON, an object or array as
// compact JSON; absent for null (a missing member reads as null).
std::optional<QString> textFormOf(const Json& value);

inline Json objectAt(const Json& object, std::string_view key) {
    return objectOf(member(object, key));
}
inline Json arrayAt(const Json& object, std::string_view key) {
    return arrayOf(member(object, key));
}
inline std::optional<QString> textAt(const Json& object, std::string_view key) {
    return textOf(member(object, key));
}
inline std::optional<qint64> intAt(const Json& object, std::string_view key) {
    return intOf(member(object, key));
}
inline std::optional<bool> boolAt(const Json& object, std::string_view key) {
    return boolOf(member(object, key));
}
inline std::optional<double> numberAt(const Json& object, std::string_view key) {
    return numberOf(member(object, key));
}

} // namespace solvane::lenient
