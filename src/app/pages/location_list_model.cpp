#include "pages/location_list_model.h"

#include "connection/connection_controller.h"
#include "infra/translations.h"
#include "pages/choose_location_page_state.h"

#include <algorithm>

namespace solvane::app {

LocationListModel::LocationListModel(QObject* parent) : QAbstractListModel(parent) {
    connect(&Translations::instance(), &Translations::changed, this, [this] {
        if (!rows_.isEmpty())
            emit dataChanged(index(0), index(int(rows_.size()) - 1), {DescriptionRole, SectionRole});
    });
}

int LocationListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is one of the rows, and rows in a flat list have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant LocationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return {};
    const Row& row = rows_.at(index.row());
    const VpnServer& server = row.server;
    switch (role) {
    case NameRole:
        return server.name();
    case FlagAssetRole:
        return server.flagAsset();
    case DotRole:
        return ChooseLocationPageState::dotOf(server);
    case LatencyTextRole:
        return latencyTextOf(server);
    case DescriptionRole:
        return descriptionOf(server);
    case SelectedRole:
        return isSelected(server);
    case FavouriteRole:
        return isFavourite(row);
    case SectionRole:
        return isFavourite(row) ? favouritesSection() : othersSection();
    default:
        return {};
    }
}

QHash<int, QByteArray> LocationListModel::roleNames() const {
    return {{NameRole, "name"},
            {FlagAssetRole, "flagAsset"},
            {DotRole, "dot"},
            {LatencyTextRole, "latencyText"},
            {DescriptionRole, "description"},
            {SelectedRole, "selected"},
            {FavouriteRole, "favourite"},
            {SectionRole, "section"}};
}

QString LocationListModel::latencyTextOf(const VpnServer& server) {
    if (ChooseLocationPageState::dotOf(server) != QStringLiteral("ok"))
        return {};
    return QStringLiteral("%1 ms").arg(ConnectionController::displayedDelay(*server.latency()));
}

QString LocationListModel::descriptionOf(const VpnServer& server) {
    const QString dot = ChooseLocationPageState::dotOf(server);
    if (dot == QStringLiteral("ok"))
        return tr("延迟 %1").arg(latencyTextOf(server));
    return dot == QStringLiteral("failed") ? tr("不可用") : tr("未检测");
}

bool LocationListModel::isSelected(const VpnServer& server) const {
    // With the smart choice selected, no row is marked.
    return !selected_.isSmart() && ChooseLocationPageState::isSameNode(selected_, server);
}

bool LocationListModel::hasFavourites() const {
    return std::any_of(rows_.cbegin(), rows_.cend(), [this](const Row& row) { return isFavourite(row); });
}

bool LocationListModel::before(const Row& a, const Row& b) const {
    const bool aFavourite = isFavourite(a);
    if (aFavourite != isFavourite(b))
        return aFavourite;
    return a.order < b.order;
}

void LocationListModel::reset(QList<VpnServer> rows, const VpnServer& selected, QStringList favourites) {
    const bool hadFavourites = hasFavourites();
    beginResetModel();
    rows_.clear();
    for (qsizetype order = 0; order < rows.size(); ++order)
        rows_.append({std::move(rows[order]), order});
    selected_ = selected;
    favourites_ = std::move(favourites);
    std::stable_sort(rows_.begin(), rows_.end(), [this](const Row& a, const Row& b) { return before(a, b); });
    endResetModel();
    if (hasFavourites() != hadFavourites)
        emit hasFavouritesChanged();
}

void LocationListModel::setFavourites(QStringList favourites) {
    const bool hadFavourites = hasFavourites();
    QStringList changed;
    for (const QString& name : std::as_const(favourites_))
        if (!favourites.contains(name))
            changed.append(name);
    for (const QString& name : std::as_const(favourites))
        if (!favourites_.contains(name))
            changed.append(name);
    favourites_ = std::move(favourites);
    QList<Row> arranged = rows_;
    std::stable_sort(arranged.begin(), arranged.end(),
                     [this](const Row& a, const Row& b) { return before(a, b); });
    // One move per row out of place, so that the view keeps every delegate (and the focus inside it).
    for (qsizetype target = 0; target < arranged.size(); ++target) {
        qsizetype source = target;
        while (rows_.at(source).order != arranged.at(target).order)
            ++source;
        if (source == target)
            continue;
        beginMoveRows({}, int(source), int(source), {}, int(target));
        rows_.move(source, target);
        endMoveRows();
    }
    for (qsizetype row = 0; row < rows_.size(); ++row) {
        if (!changed.contains(rows_.at(row).server.name()))
            continue;
        const QModelIndex moved = index(int(row));
        emit dataChanged(moved, moved, {FavouriteRole, SectionRole});
    }
    if (hasFavourites() != hadFavourites)
        emit hasFavouritesChanged();
}

void LocationListModel::update(const VpnServer& server) {
    if (!server.tag() || server.tag()->isEmpty())
        return;
    for (qsizetype row = 0; row < rows_.size(); ++row) {
        if (rows_.at(row).server.tag() != server.tag())
            continue;
        rows_[row].server = server;
        const QModelIndex changed = index(int(row));
        emit dataChanged(changed, changed, {DotRole, LatencyTextRole, DescriptionRole});
    }
}

std::optional<VpnServer> LocationListModel::serverAt(int row) const {
    if (row < 0 || row >= rows_.size())
        return std::nullopt;
    return rows_.at(row).server;
}

} // namespace solvane::app
