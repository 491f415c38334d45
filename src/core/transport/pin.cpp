/*
 * Converts pins to and from JSON. Reading goes from text through parsePeerJson to from, which
 * takes each field by way of fieldText and gives no pin as soon as one of the three is missing.
 */
#include "transport/pin.h"

#include "utils/peer_json.h"

namespace solvane {

namespace {

std::optional<QString> fieldText(const nlohmann::ordered_json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // Unsigned comes first because is_number_integer is also true for unsigned values:
    // 18446744073709551615 read as qint64 would come out as -1.
    if (it->is_number_unsigned())
        return QString::number(it->get<quint64>());
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    // What is left (floats, booleans, arrays, objects) is kept as its JSON text, so true becomes
    // "true" and does not make the pin invalid.
    return QString::fromStdString(it->dump());
}

} // namespace

nlohmann::ordered_json Pin::toJson() const {
    return {{"ip", ip.toStdString()}, {"host", host.toStdString()}, {"sha", sha.toStdString()}};
}

QString Pin::toJsonText() const {
    return QString::fromStdString(toJson().dump());
}

std::optional<Pin> Pin::from(const nlohmann::ordered_json& value) {
    if (!value.is_object())
        return std::nullopt;
    auto ip = fieldText(value, "ip");
    auto host = fieldText(value, "host");
    auto sha = fieldText(value, "sha");
    if (!ip || !host || !sha)
        return std::nullopt;
    return Pin{*ip, *host, *sha};
}

QList<Pin> Pin::listFrom(const nlohmann::ordered_json& list) {
    QList<Pin> pins;
    if (list.is_array())
        for (const auto& element : list)
            if (auto pin = from(element))
                pins.append(*pin);
    return pins;
}

std::optional<Pin> Pin::fromJsonText(const QString& text) {
    const auto parsed = parsePeerJson(text);
    if (parsed.is_discarded())
        return std::nullopt;
    return from(parsed);
}

} // namespace solvane
