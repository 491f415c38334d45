/*
 * Converts a JSON value into nested Qt variants, calling itself for members and elements, so stack
 * use grows with nesting depth.
 */
#include "utils/json_variant.h"

#include <QVariantList>
#include <QVariantMap>

namespace solvane {

QVariant toVariant(const nlohmann::ordered_json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        // QVariantMap sorts by key, so the document's member order is lost: b, a comes out as a,
        // b.
        QVariantMap map;
        for (const auto& [key, member] : value.items())
            map.insert(QString::fromStdString(key), toVariant(member));
        return map;
    }
    case nlohmann::json::value_t::array: {
        QVariantList list;
        for (const auto& element : value)
            list.append(toVariant(element));
        return list;
    }
    case nlohmann::json::value_t::string:
        return QString::fromStdString(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return QVariant::fromValue(value.get<qint64>());
    // Kept apart from signed integers because values above the qint64 maximum would not fit there.
    case nlohmann::json::value_t::number_unsigned:
        return QVariant::fromValue(value.get<quint64>());
    case nlohmann::json::value_t::number_float:
        return value.get<double>();
    default:
        // JSON null ends here and becomes an invalid QVariant.
        return {};
    }
}

} // namespace solvane
