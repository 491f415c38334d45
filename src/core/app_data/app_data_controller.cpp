/*
 * Fills the account model from one bootstrap answer and tells observers through a signal per
 * value. Preloading fetches and parses first, then replaces the values, then checks the engine
 * status and drops the optimised configuration. The API client drives the other two paths:
 * configuration info arrives through a sink, and a logout clears the account values. Getters for
 * the screens convert the stored JSON to Qt forms on each call.
 */
#include "app_data/app_data_controller.h"

#include "account/api_client.h"
#include "app_data/bootstrap_answer.h"
#include "engine_control/singbox_service_adapter.h"
#include "infra/log.h"
#include "utils/json_variant.h"

namespace solvane {
namespace {

const QString kTag = QStringLiteral("AppData");
using Json = AppDataController::Json;

QString textForm(const std::optional<Json>& value) {
    return value ? QString::fromStdString(value->dump()) : QStringLiteral("null");
}

// A value that is not a JSON object also ends as an empty map, because toMap yields one for other
// variants.
QVariantMap mapOf(const std::optional<Json>& value) {
    return value ? toVariant(*value).toMap() : QVariantMap();
}

} // namespace

AppDataController::AppDataController(ApiClient& apiClient, std::shared_ptr<PreferenceStore> preferences,
                                     Settings settings, CFIPOptimizerLimits edgeLimits, QObject* parent)
    : QObject(parent), apiClient_(apiClient), preferences_(std::move(preferences)),
      settings_(std::move(settings)), edgeLimits_(edgeLimits) {
    // Both handlers capture this, so the client may call them only while the controller lives.
    apiClient_.setConfigInfoSink([this](const Json& map) { setConfigInfo(map); });
    apiClient_.setLogoutListener([this] { clearAccountData(); });
}

AppDataController::~AppDataController() {
    cancelCFOptimization();
}

QCoro::Task<> AppDataController::preloadAll() {
    co_await preloadInFlight_.run([this] { return doPreload(); });
}

QCoro::Task<> AppDataController::doPreload() {
    try {
        // Fetching and parsing finish before the first assignment, so a failure in either leaves
        // the previous values untouched.
        const BootstrapAnswer read = readBootstrapAnswer(co_await apiClient_.fetchBootstrap());
        log(kTag, QStringLiteral("bootstrap notice=%1").arg(QString::fromStdString(read.notice.dump())));

        // Signals go out between the assignments: a directly connected slot on userInfoChanged
        // still sees the old nodes and subscription.
        userInfo_ = read.info;
        emit userInfoChanged();
        invite_ = read.invite;
        emit inviteChanged();
        notice_ = read.notice;
        emit noticeChanged();
        nodes_ = read.nodes;
        emit nodesChanged();
        paymentMethods_ = read.paymentMethods;
        emit paymentMethodsChanged();
        subscribeData_ = read.subscribeData;
        // Counted before the signal, so a slot already sees the new number with the new data, and
        // work holding an older number can tell that the subscription was replaced.
        ++subscribeGeneration_;
        emit subscribeDataChanged();
        currentPlan_ = read.currentPlan;
        emit currentPlanChanged();

        log(kTag, QStringLiteral("bootstrap ok: nodes=%1 plans=%2 subscribeType=%3")
                      .arg(read.nodes.size())
                      .arg(read.plans.size())
                      .arg(read.subscribeType.value_or(QStringLiteral("null"))));
    } catch (const std::exception& e) {
        log(kTag, QStringLiteral("AppData preload error: %1\n%2")
                      .arg(QString::fromUtf8(e.what()), QStringLiteral("at AppDataController::doPreload")));
        // Rethrown so that the callers of preloadAll learn of the failure; the status check and
        // the reset of the optimised text below are then skipped.
        throw;
    }

    // A null string stands for no failure. An exception from the status check is only logged and
    // does not fail the preload.
    QString statusFailure;
    try {
        co_await SingBoxServiceAdapter::getStatus();
    } catch (const std::exception& e) {
        statusFailure = QString::fromUtf8(e.what());
    }
    if (!statusFailure.isNull())
        log(kTag, QStringLiteral("getStatus check failed, fallback to init: %1").arg(statusFailure));
    log(kTag, QStringLiteral("Preload complete, CF optimization will be done separately"));
    // The optimised text was derived from the earlier subscription, so it must not survive the new
    // one.
    setOptimizedConfigJson(std::nullopt);
}

void AppDataController::setConfigInfo(const Json& map) {
    configInfo_ = map;
    log(kTag, QStringLiteral("configInfo=%1").arg(textForm(configInfo_)));
    emit configInfoChanged();
}

void AppDataController::clearAccountData() {
    userInfo_.reset();
    emit userInfoChanged();
    invite_.reset();
    emit inviteChanged();
    notice_.reset();
    emit noticeChanged();
    // Reset to an empty array rather than null, so readers of nodes can go on treating it as a
    // list.
    nodes_ = Json::array();
    emit nodesChanged();
    currentPlan_.reset();
    emit currentPlanChanged();
    paymentMethods_ = Json::array();
    emit paymentMethodsChanged();
    subscribeData_.reset();
    // A clear counts as a replacement too, so work begun for the former account can notice it.
    ++subscribeGeneration_;
    emit subscribeDataChanged();
    setOptimizedConfigJson(std::nullopt);
}

void AppDataController::setOptimizedConfigJson(std::optional<QString> json) {
    // The signal follows even when the value is unchanged, so slots must tolerate repeats.
    optimizedConfigJson_ = std::move(json);
    emit optimizedConfigJsonChanged();
}

QVariantMap AppDataController::userInfoMap() const {
    return mapOf(userInfo_);
}
QVariantMap AppDataController::inviteMap() const {
    return mapOf(invite_);
}
QVariantMap AppDataController::noticeMap() const {
    return mapOf(notice_);
}
QVariantMap AppDataController::configInfoMap() const {
    return mapOf(configInfo_);
}
QVariantMap AppDataController::currentPlanMap() const {
    return mapOf(currentPlan_);
}
QVariantList AppDataController::nodesList() const {
    return toVariant(nodes_).toList();
}
QVariantList AppDataController::paymentMethodsList() const {
    return toVariant(paymentMethods_).toList();
}

} // namespace solvane
