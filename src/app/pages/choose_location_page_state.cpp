#include "pages/choose_location_page_state.h"

#include "connection/connection_controller.h"
#include "engine_control/clash_api_service.h"
#include "engine_control/singbox_service_adapter.h"
#include "infra/log.h"
#include "services/notifier.h"

#include <QHash>
#include <QPointer>

#include <vector>

namespace solvane::app {
namespace {

const QString kSelectionTag = QStringLiteral("Node Selection");
const QString kLatencyTag = QStringLiteral("Latency");
constexpr int kNoticeMs = 2000;

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

} // namespace

ChooseLocationPageState::ChooseLocationPageState(ConnectionController& connection,
                                                 PreferenceStore& preferences, AppServices services,
                                                 QList<VpnServer> servers, VpnServer selectedServer,
                                                 QObject* parent)
    : QObject(parent), connection_(connection), services_(services), serverList_(std::move(servers)),
      selectedServer_(std::move(selectedServer)), favourites_(preferences) {
    showVisibleRows();
}

bool ChooseLocationPageState::isConnected() const {
    return connection_.isConnected();
}

void ChooseLocationPageState::setSearchQuery(const QString& query) {
    if (query == searchQuery_)
        return;
    searchQuery_ = query;
    emit searchQueryChanged();
    showVisibleRows();
}

// Ignores case and looks in name and address; an empty query matches every server.
bool ChooseLocationPageState::matches(const VpnServer& server, const QString& query) {
    if (query.isEmpty())
        return true;
    const QString needle = query.toLower();
    return server.name().toLower().contains(needle) || server.address().toLower().contains(needle);
}

// A negative latency marks a failed test, so 0 still counts as "ok".
QString ChooseLocationPageState::dotOf(const VpnServer& server) {
    if (!server.latency())
        return QStringLiteral("untested");
    return *server.latency() < 0 ? QStringLiteral("failed") : QStringLiteral("ok");
}

// The last batch may be shorter: 7 names with size 3 give 3, 3 and 1. `size` must be above zero,
// or `start` would never advance.
QList<QStringList> ChooseLocationPageState::batchesOf(const QStringList& names, int size) {
    QList<QStringList> batches;
    for (qsizetype start = 0; start < names.size(); start += size)
        batches.append(names.mid(start, size));
    return batches;
}

QList<VpnServer> ChooseLocationPageState::visibleServers() const {
    QList<VpnServer> visible;
    for (const VpnServer& server : serverList_)
        if (matches(server, searchQuery_))
            visible.append(server);
    return visible;
}

void ChooseLocationPageState::showVisibleRows() {
    rowModel_.reset(visibleServers(), selectedServer_, favourites_.names());
}

void ChooseLocationPageState::selectSmartChoice() {
    selectServer(VpnServer::smartChoice());
}

void ChooseLocationPageState::selectRow(int index) {
    if (const std::optional<VpnServer> server = rowModel_.serverAt(index))
        selectServer(*server);
}

void ChooseLocationPageState::toggleFavourite(int index) {
    const std::optional<VpnServer> server = rowModel_.serverAt(index);
    if (!server)
        return;
    favourites_.toggle(server->name());
    rowModel_.setFavourites(favourites_.names());
}

void ChooseLocationPageState::back() {
    // An empty result tells the listener that the page closed without a choice.
    finish(std::nullopt);
}

void ChooseLocationPageState::refreshAll() {
    refreshAllLatencies();
}

void ChooseLocationPageState::firstFrame() {
    if (autoTested_)
        return;
    // Set before the test and even if that finds no connection, so a page tries just once.
    autoTested_ = true;
    autoTestStaleLatencies();
}

// The first result wins; later calls return. `result_` is stored before the signal so that
// listeners can read it.
void ChooseLocationPageState::finish(std::optional<VpnServer> result) {
    if (!shown_)
        return;
    shown_ = false;
    result_ = std::move(result);
    emit finished();
}

QCoro::Task<> ChooseLocationPageState::selectServer(VpnServer server) {
    if (connection_.isSwitching() || !shown_)
        co_return;
    QPointer<ChooseLocationPageState> self(this);
    try {
        co_await connection_.chooseNode(server);
    } catch (const ConnectionController::SwitchInProgress&) {
        co_return;
    } catch (const std::exception& e) {
        log(kSelectionTag, QStringLiteral("Select outbound failed: %1").arg(errorText(e)));
        if (self)
            services_.notifier.show(tr("切换节点失败: %1").arg(errorText(e)), kNoticeMs);
        co_return;
    }
    if (self)
        finish(server);
}

QCoro::Task<> ChooseLocationPageState::refreshAllLatencies() {
    if (isTesting_)
        co_return;
    if (!isConnected()) {
        services_.notifier.show(tr("请先启动 VPN 服务后再进行可用性检测"), kNoticeMs);
        co_return;
    }
    QList<VpnServer> list;
    for (const VpnServer& server : serverList_)
        if (!server.isSmart())
            list.append(server);
    if (list.isEmpty())
        co_return;
    QPointer<ChooseLocationPageState> self(this);
    isTesting_ = true;
    emit isTestingChanged();
    const bool tested = co_await testLatencies(std::move(list));
    if (!self || !shown_)
        co_return;
    isTesting_ = false;
    emit isTestingChanged();
    if (tested)
        services_.notifier.show(tr("可用性检测完成"), kNoticeMs);
}

// Runs in the background: a missing connection or fresh data is only logged, and `isTesting_`
// stays untouched, so the page doesn't show a running test.
QCoro::Task<> ChooseLocationPageState::autoTestStaleLatencies() {
    if (!isConnected()) {
        log(kLatencyTag, QStringLiteral("VPN not connected, skip auto-test"));
        co_return;
    }
    QList<VpnServer> stale;
    for (const VpnServer& server : serverList_)
        if (!server.isSmart() && server.isLatencyStale())
            stale.append(server);
    if (stale.isEmpty()) {
        log(kLatencyTag, QStringLiteral("All servers have fresh latency data"));
        co_return;
    }
    log(kLatencyTag, QStringLiteral("Auto-testing %1 stale servers").arg(stale.size()));
    co_await testLatencies(std::move(stale));
}

QCoro::Task<bool> ChooseLocationPageState::testLatencies(QList<VpnServer> list) {
    QPointer<ChooseLocationPageState> self(this);
    try {
        ClashApiService& client = SingBoxServiceAdapter::getClashApiService();
        if (!client.isInitialized()) {
            log(kLatencyTag, QStringLiteral("ClashApiService not initialized, cannot test latency"));
            services_.notifier.show(tr("可用性检测服务未就绪，请先启动 VPN"), kNoticeMs);
            co_return false;
        }
        QStringList names;
        QHash<QString, VpnServer> byTag;
        for (const VpnServer& server : list) {
            if (!server.tag() || server.tag()->isEmpty())
                continue;
            if (!byTag.contains(*server.tag()))
                names.append(*server.tag());
            byTag.insert(*server.tag(), server);
        }
        if (names.isEmpty()) {
            log(kLatencyTag, QStringLiteral("No valid proxy names found"));
            co_return false;
        }
        const auto count = names.size();
        log(kLatencyTag, QStringLiteral("Testing %1 proxies with real-time updates...").arg(count));
        int done = 0;
        for (const QStringList& batch : batchesOf(names)) {
            std::vector<QCoro::Task<int>> tests;
            for (const QString& name : batch)
                tests.push_back(client.testProxyDelay(name));
            QList<int> delays;
            for (auto& test : tests)
                delays.append(co_await std::move(test));
            for (qsizetype i = 0; i < batch.size(); ++i) {
                const QString& name = batch.at(i);
                ++done;
                log(kLatencyTag,
                    QStringLiteral("[%1/%2] %3: %4ms").arg(done).arg(count).arg(name).arg(delays.at(i)));
                if (!self || !shown_) {
                    log(kLatencyTag, QStringLiteral("Page disposed, stopping UI updates"));
                    co_return false;
                }
                for (VpnServer& entry : serverList_) {
                    if (entry.tag() == name) {
                        entry = byTag.constFind(name)->copyWithLatency(delays.at(i));
                        rowModel_.update(entry);
                        break;
                    }
                }
            }
        }
        log(kLatencyTag, QStringLiteral("All tests completed: %1/%2").arg(done).arg(count));
        co_return true;
    } catch (const std::exception& e) {
        log(kLatencyTag, QStringLiteral("testLatencies failed: %1").arg(errorText(e)));
        if (self)
            services_.notifier.show(tr("可用性检测失败: %1").arg(errorText(e)), kNoticeMs);
    }
    co_return false;
}

} // namespace solvane::app
