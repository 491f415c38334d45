#pragma once

// The chooser's rows as plain maps (name, flagAsset, dot, selected), read through the model's roles as the
// QML list reads them.

#include "pages/location_list_model.h"

#include <QVariantMap>

namespace solvane::test {

inline QVariantMap rowAt(app::LocationListModel& model, int row) {
    QVariantMap map;
    const QModelIndex index = model.index(row);
    const QHash<int, QByteArray> roles = model.roleNames();
    for (auto it = roles.cbegin(); it != roles.cend(); ++it)
        map.insert(QString::fromLatin1(it.value()), model.data(index, it.key()));
    return map;
}

inline QList<QVariantMap> rowsOf(app::LocationListModel& model) {
    QList<QVariantMap> rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(rowAt(model, row));
    return rows;
}

} // namespace solvane::test
