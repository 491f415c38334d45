#pragma once

#include "account/vpn_server.h"
#include "pages/favourite_locations.h"
#include "pages/location_list_model.h"
#include "services/app_services.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace solvane {
class ConnectionController;
class PreferenceStore;
} // namespace solvane

namespace solvane::app {

// The location chooser: search, the smart-choice row, starred favourites listed first (remembered in the
// preference store), availability dots and delays from delay tests through the control API, and the choice
// itself (a live switch while connected, remembered for the next connect otherwise). The page ends with
// finished(); result() is the chosen entry, or none after the back action. A switch that fails leaves the
// page open on the node that still runs; a tap while a switch runs is ignored.
class ChooseLocationPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(bool isTesting READ isTesting NOTIFY isTestingChanged)
    Q_PROPERTY(bool smartSelected READ isSmartSelected CONSTANT)
    // The rows shown (matching the search, favourites first), updated in place as delay results arrive.
    Q_PROPERTY(solvane::app::LocationListModel* rowModel READ rowModel CONSTANT)

public:
    static constexpr int kBatchSize = 10;

    ChooseLocationPageState(ConnectionController& connection, PreferenceStore& preferences,
                            AppServices services, QList<VpnServer> servers, VpnServer selectedServer,
                            QObject* parent = nullptr);

    const QString& searchQuery() const { return searchQuery_; }
    void setSearchQuery(const QString& query);
    bool isTesting() const { return isTesting_; }
    bool isSmartSelected() const { return selectedServer_.isSmart(); }
    LocationListModel* rowModel() { return &rowModel_; }
    const QList<VpnServer>& serverList() const { return serverList_; }
    const std::optional<VpnServer>& result() const { return result_; }
    bool isShown() const { return shown_; }

    // Row actions: the smart choice, or the row at `index` of the row model.
    Q_INVOKABLE void selectSmartChoice();
    Q_INVOKABLE void selectRow(int index);
    // Stars the node of the row at `index`, or unstars it; its row moves to its part of the list.
    Q_INVOKABLE void toggleFavourite(int index);
    Q_INVOKABLE void back();
    // "可用性检测": tests every node again.
    Q_INVOKABLE void refreshAll();
    // After the first frame: tests the nodes whose results are missing or old.
    void firstFrame();

    QCoro::Task<> selectServer(VpnServer server);
    QCoro::Task<> refreshAllLatencies();
    QCoro::Task<> autoTestStaleLatencies();

    // Whether `server` is listed for `query` (empty, or in its name or address, case-insensitively).
    static bool matches(const VpnServer& server, const QString& query);
    static bool isSameNode(const VpnServer& a, const VpnServer& b) { return a.name() == b.name(); }
    // "untested", "failed" (negative delay) or "ok".
    static QString dotOf(const VpnServer& server);
    static QList<QStringList> batchesOf(const QStringList& names, int size = kBatchSize);

signals:
    void searchQueryChanged();
    void isTestingChanged();
    void finished();

private:
    // True when every node of `list` with a tag was tested and the page still shows.
    QCoro::Task<bool> testLatencies(QList<VpnServer> list);
    QList<VpnServer> visibleServers() const;
    void showVisibleRows();
    void finish(std::optional<VpnServer> result);

    bool isConnected() const;

    ConnectionController& connection_;
    AppServices services_;
    QList<VpnServer> serverList_;
    VpnServer selectedServer_;
    FavouriteLocations favourites_;
    LocationListModel rowModel_;
    QString searchQuery_;
    bool isTesting_ = false;
    bool shown_ = true;
    bool autoTested_ = false;
    std::optional<VpnServer> result_;
};

} // namespace solvane::app
