#include "app_data/app_data_controller.h"

#include "account/api_client.h"
#include "engine_control/singbox_service_adapter.h"
#include "infra/log.h"
#include "utils/json_variant.h"
#include "utils/lenient_json.h"

namespace solvane {
namespace {

const QString kTag = QStringLiteral("AppData");
using Json = AppDataController::Json;

QString textForm(const std::optional<Json>& value) {
    return value ? QString::fromStdString(value->dump()) : QStringLiteral("null");
}

Json objectItems(const Json& value) {
    Json items = Json::array();
    if (value.is_array())
        for (const auto& item : value)
            if (item.is_object())
                items.push_back(item);
    return items;
}

// An integer, or a value whose text form parses as one.
std::optional<qint64> planIdOf(const Json& value) {
    if (value.is_number_integer())
        return lenient::intOf(value);
    const auto text = lenient::textFormOf(value);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = text->trimmed().toLongLong(&ok);
    return ok ? std::optional(parsed) : std::nullopt;
}

QVariantMap mapOf(const std::optional<Json>& value) {
    return value ? toVariant(*value).toMap() : QVariantMap();
}

} // namespace

AppDataController::AppDataController(ApiClient& apiClient, std::shared_ptr<PreferenceStore> preferences,
                                     Settings settings, CFIPOptimizerLimits edgeLimits, QObject* parent)
    : QObject(parent), apiClient_(apiClient), preferences_(std::move(preferences)),
      settings_(std::move(settings)), edgeLimits_(edgeLimits) {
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
        const auto answer = co_await apiClient_.fetchBootstrap();
        Json payload = answer.value_or(Json::object());
        if (const Json& inner = lenient::member(payload, "data"); inner.is_object())
            payload = Json(inner);

        const Json info = lenient::objectAt(payload, "info");
        const Json invite = lenient::objectAt(payload, "invite");
        const Json notice = lenient::objectAt(payload, "notice");
        log(kTag, QStringLiteral("bootstrap notice=%1").arg(QString::fromStdString(notice.dump())));

        const Json nodes = objectItems(lenient::member(payload, "servers"));
        const Json plans = objectItems(lenient::member(payload, "plans"));
        const Json subscribe = lenient::objectAt(payload, "subscribe");
        const auto subscribeType = lenient::textFormOf(lenient::member(subscribe, "type"));
        const Json subscribeData = lenient::objectAt(subscribe, "data");
        const Json paymentMethods = objectItems(lenient::member(payload, "payment_methods"));

        userInfo_ = info;
        emit userInfoChanged();
        invite_ = invite;
        emit inviteChanged();
        notice_ = notice;
        emit noticeChanged();
        nodes_ = nodes;
        emit nodesChanged();
        paymentMethods_ = paymentMethods;
        emit paymentMethodsChanged();
        subscribeData_ = subscribeData;
        ++subscribeGeneration_;
        emit subscribeDataChanged();

        const auto planId = planIdOf(lenient::member(info, "plan_id"));
        Json chosen = Json::object();
        if (!plans.empty()) {
            chosen = plans.front();
            if (planId)
                for (const auto& plan : plans)
                    if (planIdOf(lenient::member(plan, "id")) == planId) {
                        chosen = plan;
                        break;
                    }
        }
        currentPlan_ = chosen;
        emit currentPlanChanged();

        log(kTag, QStringLiteral("bootstrap ok: nodes=%1 plans=%2 subscribeType=%3")
                      .arg(nodes.size())
                      .arg(plans.size())
                      .arg(subscribeType.value_or(QStringLiteral("null"))));
    } catch (const std::exception& e) {
        log(kTag, QStringLiteral("AppData preload error: %1\n%2")
                      .arg(QString::fromUtf8(e.what()), QStringLiteral("at AppDataController::doPreload")));
        throw;
    }

    QString statusFailure;
    try {
        co_await SingBoxServiceAdapter::getStatus();
    } catch (const std::exception& e) {
        statusFailure = QString::fromUtf8(e.what());
    }
    if (!statusFailure.isNull())
        log(kTag, QStringLiteral("getStatus check failed, fallback to init: %1").arg(statusFailure));
    log(kTag, QStringLiteral("Preload complete, CF optimization will be done separately"));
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
    nodes_ = Json::array();
    emit nodesChanged();
    currentPlan_.reset();
    emit currentPlanChanged();
    paymentMethods_ = Json::array();
    emit paymentMethodsChanged();
    subscribeData_.reset();
    ++subscribeGeneration_;
    emit subscribeDataChanged();
    setOptimizedConfigJson(std::nullopt);
}

void AppDataController::setOptimizedConfigJson(std::optional<QString> json) {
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
