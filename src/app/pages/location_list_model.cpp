/*
 * Serves a flat list of servers to a view, computing the dot and the selection on demand from the
 * stored rows. A new list replaces everything through reset, while a single result goes through
 * update and touches just the rows with its tag.
 */
#include "pages/location_list_model.h"

#include "pages/choose_location_page_state.h"

namespace solvane::app {

int LocationListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is one of the rows, and rows in a flat list have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant LocationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return {};
    const VpnServer& server = rows_.at(index.row());
    switch (role) {
    case NameRole:
        return server.name();
    case FlagAssetRole:
        return server.flagAsset();
    case DotRole:
        return ChooseLocationPageState::dotOf(server);
    case SelectedRole:
        return isSelected(server);
    default:
        return {};
    }
}

QHash<int, QByteArray> LocationListModel::roleNames() const {
    return {{NameRole, "name"}, {FlagAssetRole, "flagAsset"}, {DotRole, "dot"}, {SelectedRole, "selected"}};
}

bool LocationListModel::isSelected(const VpnServer& server) const {
    // With the smart choice selected, no row is marked.
    return !selected_.isSmart() && ChooseLocationPageState::isSameNode(selected_, server);
}

void LocationListModel::reset(QList<VpnServer> rows, const VpnServer& selected) {
    beginResetModel();
    rows_ = std::move(rows);
    selected_ = selected;
    endResetModel();
}

void LocationListModel::update(const VpnServer& server) {
    // Two servers without a tag would compare equal below, so one result would overwrite every
    // untagged row.
    if (!server.tag() || server.tag()->isEmpty())
        return;
    for (qsizetype row = 0; row < rows_.size(); ++row) {
        if (rows_.at(row).tag() != server.tag())
            continue;
        rows_[row] = server;
        const QModelIndex changed = index(int(row));
        // Naming the role lets views refresh the dot alone. The loop goes on, so rows sharing a
        // tag are all updated.
        emit dataChanged(changed, changed, {DotRole});
    }
}

} // namespace solvane::app
