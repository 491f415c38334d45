#pragma once

#include "config/settings.h"
#include "edge/cloudflare_ip_optimizer.h"
#include "infra/cancel_token.h"
#include "infra/coro.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace solvane {

class ApiClient;
class PreferenceStore;

// The outcome of the edge search for one port of CDN-fronted nodes.
struct EdgePortChoice {
    int port = 0;
    int nodes = 0;             // nodes of that port that have a test server name
    std::optional<QString> ip; // none when no edge address was found
};

// How an edge optimisation ended.
enum class EdgeSearchOutcome {
    NothingToSearch, // no subscription, the engine already running, or no CDN-fronted node with a test name
    Found,           // at least one port has an edge address (found now or remembered)
    NoneFound,       // no port has an edge address: the nodes keep their placeholder, or the run failed
};

// The app-wide model of what the account service says about the signed-in user, filled by one bootstrap call
// and observed by the screens. Values stay JSON (with their member order) inside; screens read Qt forms.
class AppDataController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap userInfo READ userInfoMap NOTIFY userInfoChanged)
    Q_PROPERTY(QVariantMap invite READ inviteMap NOTIFY inviteChanged)
    Q_PROPERTY(QVariantMap notice READ noticeMap NOTIFY noticeChanged)
    Q_PROPERTY(QVariantMap configInfo READ configInfoMap NOTIFY configInfoChanged)
    Q_PROPERTY(QVariantMap currentPlan READ currentPlanMap NOTIFY currentPlanChanged)
    Q_PROPERTY(QVariantList nodes READ nodesList NOTIFY nodesChanged)
    Q_PROPERTY(QVariantList paymentMethods READ paymentMethodsList NOTIFY paymentMethodsChanged)

public:
    using Json = nlohmann::ordered_json;

    // `preferences` keeps the winning edge address of each port; `settings` gives the edge ranges, the
    // fallback test server name and the age limit of remembered winners.
    AppDataController(ApiClient& apiClient, std::shared_ptr<PreferenceStore> preferences, Settings settings,
                      CFIPOptimizerLimits edgeLimits = {}, QObject* parent = nullptr);
    // Cancels a running edge optimisation (see cancelCFOptimization).
    ~AppDataController() override;

    // Shared by every caller while one preload runs.
    QCoro::Task<> preloadAll();
    // Stores the operator-wide "o" object of a domain refresh.
    void setConfigInfo(const Json& map);
    // Forgets everything that belongs to the signed-in account; the operator-wide configInfo stays.
    void clearAccountData();
    // Replaces the CDN placeholder of the subscription with the best edge address per port and stores the
    // configuration text in optimizedConfigJson (also when no port found an edge). Never fails but for
    // OperationCancelled after cancelCFOptimization; a call while one runs joins it and its outcome.
    QCoro::Task<EdgeSearchOutcome> performCFOptimization();
    // Cancels the running edge optimisation and every later one: its network tests under way end at once, it
    // touches nothing of this controller, logs and reports nothing, and ends with OperationCancelled for
    // every caller.
    void cancelCFOptimization();
    // Cancels as above and waits until the running optimisation has ended. Never fails.
    QCoro::Task<> stopCFOptimization();
    // Says whether the tunnel may be using the engine now (starting, running, reconnecting, stopping): an
    // optimisation then tests nothing, so as not to reset it. Without one, the engine's own status decides.
    void setEngineInUse(std::function<bool()> engineInUse) { engineInUse_ = std::move(engineInUse); }

    const std::optional<Json>& userInfo() const { return userInfo_; }
    const std::optional<Json>& invite() const { return invite_; }
    const std::optional<Json>& notice() const { return notice_; }
    const std::optional<Json>& configInfo() const { return configInfo_; }
    const std::optional<Json>& currentPlan() const { return currentPlan_; }
    // The subscription's engine configuration; holds the chosen edge addresses after an optimisation.
    const std::optional<Json>& subscribeData() const { return subscribeData_; }
    const Json& nodes() const { return nodes_; }
    const Json& paymentMethods() const { return paymentMethods_; }
    const std::optional<QString>& optimizedConfigJson() const { return optimizedConfigJson_; }
    void setOptimizedConfigJson(std::optional<QString> json);
    // Per port, what the latest edge optimisation chose (empty before one ran or when it found no nodes).
    const std::vector<EdgePortChoice>& edgeChoices() const { return edgeChoices_; }

    // Receives each progress line of the edge optimisation; read afresh for every line, may be changed or
    // cleared while a run is in progress.
    std::function<void(const QString&)> onCFProgress;

    QVariantMap userInfoMap() const;
    QVariantMap inviteMap() const;
    QVariantMap noticeMap() const;
    QVariantMap configInfoMap() const;
    QVariantMap currentPlanMap() const;
    QVariantList nodesList() const;
    QVariantList paymentMethodsList() const;

signals:
    void userInfoChanged();
    void inviteChanged();
    void noticeChanged();
    void configInfoChanged();
    void currentPlanChanged();
    void subscribeDataChanged();
    void nodesChanged();
    void paymentMethodsChanged();
    void optimizedConfigJsonChanged();

private:
    QCoro::Task<> doPreload();
    struct EdgeRewrite {
        Json config;
        EdgeSearchOutcome outcome = EdgeSearchOutcome::NothingToSearch;
    };

    QCoro::Task<EdgeSearchOutcome> runCFOptimization();
    // Writes the best edge address per port into the CDN-fronted outbounds of `config`; never fails but for
    // OperationCancelled.
    QCoro::Task<EdgeRewrite> optimizeCFIPInConfig(Json config, CancelToken cancel);
    void reportCFProgress(const QString& line) const;

    ApiClient& apiClient_;
    std::shared_ptr<PreferenceStore> preferences_;
    Settings settings_;
    CFIPOptimizerLimits edgeLimits_;
    SharedOperation<EdgeSearchOutcome> optimizationInFlight_;
    CancelToken optimizationCancel_;
    quint64 subscribeGeneration_ = 0; // counts replacements of subscribeData_
    std::vector<EdgePortChoice> edgeChoices_;
    std::optional<Json> currentPlan_;
    std::optional<Json> invite_;
    std::optional<Json> subscribeData_;
    std::optional<Json> userInfo_;
    std::optional<Json> notice_;
    std::optional<Json> configInfo_;
    Json paymentMethods_ = Json::array();
    Json nodes_ = Json::array();
    SharedOperation<void> preloadInFlight_;
    std::optional<QString> optimizedConfigJson_;
    std::function<bool()> engineInUse_;
};

} // namespace solvane
