#pragma once

#include "account/vpn_server.h"

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

#include <optional>

namespace solvane::app {

// The chooser's rows as a list model, favourites first (each part in list order), so that a delay result
// changes its one row in place and a star moves its row: the list keeps its scroll position, its delegates
// and the keyboard focus while results arrive. Roles: name, flagAsset, dot ("untested", "failed", "ok"),
// latencyText ("86 ms" for a tested node that answered, else empty), description (what assistive technology
// reads besides the name), selected, favourite and section (the header above the row).
class LocationListModel : public QAbstractListModel {
    Q_OBJECT
    // Whether a starred row is shown: then the other rows get a header of their own too.
    Q_PROPERTY(bool hasFavourites READ hasFavourites NOTIFY hasFavouritesChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        FlagAssetRole,
        DotRole,
        LatencyTextRole,
        DescriptionRole,
        SelectedRole,
        FavouriteRole,
        SectionRole
    };

    // The rows' descriptions and section headers follow a change of the interface language.
    explicit LocationListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A new set of rows (another search) in list order, with the entry shown as selected and the starred
    // names.
    void reset(QList<VpnServer> rows, const VpnServer& selected, QStringList favourites);
    // Another set of starred names: the rows that change part move there (keeping their delegates).
    void setFavourites(QStringList favourites);
    // The row of the same node (same tag) takes `server`'s figures; nothing happens when it is not shown or
    // has no tag.
    void update(const VpnServer& server);
    // The entry shown in `row`, if there is one.
    std::optional<VpnServer> serverAt(int row) const;
    bool isSelected(const VpnServer& server) const;
    bool hasFavourites() const;

    // The delay as the window shows it: "86 ms" for a node that answered, empty when untested or failed.
    static QString latencyTextOf(const VpnServer& server);
    static QString descriptionOf(const VpnServer& server);
    static QString favouritesSection() { return tr("收藏"); }
    static QString othersSection() { return tr("全部位置"); }

signals:
    void hasFavouritesChanged();

private:
    struct Row {
        VpnServer server;
        qsizetype order; // the position in list order
    };

    bool isFavourite(const Row& row) const { return favourites_.contains(row.server.name()); }
    // Favourites first, each part in list order.
    bool before(const Row& a, const Row& b) const;

    QList<Row> rows_;
    VpnServer selected_ = VpnServer::smartChoice();
    QStringList favourites_;
};

} // namespace solvane::app
