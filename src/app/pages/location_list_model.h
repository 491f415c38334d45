#pragma once

#include "account/vpn_server.h"

#include <QAbstractListModel>
#include <QList>

namespace solvane::app {

// The chooser's rows as a list model, so that a delay result changes its one row in place: the list keeps
// its scroll position and keyboard focus while results arrive. Roles: name, flagAsset, dot ("untested",
// "failed", "ok") and selected.
class LocationListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, FlagAssetRole, DotRole, SelectedRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A new set of rows (another search), with the entry shown as selected.
    void reset(QList<VpnServer> rows, const VpnServer& selected);
    // The row of the same node (same tag) takes `server`'s figures; nothing happens when it is not shown or
    // has no tag.
    void update(const VpnServer& server);
    const QList<VpnServer>& rows() const { return rows_; }
    bool isSelected(const VpnServer& server) const;

private:
    QList<VpnServer> rows_;
    VpnServer selected_ = VpnServer::smartChoice();
};

} // namespace solvane::app
