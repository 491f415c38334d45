#include "pages/premium_dialog_state.h"

#include "account/account_texts.h"
#include "account/api_client.h"
#include "app_data/app_data_controller.h"
#include "infra/translations.h"
#include "services/link_opener.h"
#include "services/notifier.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <stdexcept>

namespace solvane::app {
namespace {

constexpr int kNoticeMs = 4000;

// A failure of the ordering steps themselves; its text form is "Exception: {message}".
class OrderStepError : public std::runtime_error {
public:
    explicit OrderStepError(const QString& message)
        : std::runtime_error((QStringLiteral("Exception: ") + message).toStdString()) {}
};

// An exception_ptr can only be inspected by rethrowing it. what() is read back as UTF-8, matching
// toStdString() in OrderStepError, so a failed order is shown as "错误: Exception: 创建订单失败".
QString textForm(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Exception");
    }
}

} // namespace

PremiumDialogState::PremiumDialogState(AppDataController& appData, ApiClient& api, AppServices services,
                                       QObject* parent)
    : QObject(parent), appData_(appData), api_(api), services_(services) {
    buildPills();
    connect(&appData_, &AppDataController::paymentMethodsChanged, this, &PremiumDialogState::methodsChanged);
    connect(&Translations::instance(), &Translations::changed, this, [this] {
        buildPills();
        emit pillsChanged();
        emit methodsChanged();
    });
}

void PremiumDialogState::buildPills() {
    pills_.clear();
    for (const PlanOption& option : planOptions())
        pills_.append(
            QVariantMap{{QStringLiteral("title"), option.title},
                        {QStringLiteral("price"),
                         priceLabel(option.unit, extractPrice(appData_.currentPlan(), option.priceKey))}});
}

void PremiumDialogState::selectPlan(int index) {
    if (index < 0 || index >= static_cast<int>(planOptions().size()) || index == selectedPlan_)
        return;
    selectedPlan_ = index;
    emit selectedPlanChanged();
}

QVariantList PremiumDialogState::methods() const {
    QVariantList out;
    const lenient::Json& all = appData_.paymentMethods();
    if (!all.is_array())
        return out;
    for (std::size_t i = 0; i < all.size() && i < static_cast<std::size_t>(kShownMethods); ++i) {
        const bool alipay = i % 2 == 0; // brand by position, not by name
        out.append(QVariantMap{
            {QStringLiteral("name"), lenient::textAt(all[i], "name").value_or(tr("支付方式"))},
            {QStringLiteral("icon"), alipay ? QStringLiteral("alipay") : QStringLiteral("wechat")},
            {QStringLiteral("color"), alipay ? QStringLiteral("#1677FF") : QStringLiteral("#0FB787")}});
    }
    return out;
}

void PremiumDialogState::pay(int methodIndex) {
    const lenient::Json& all = appData_.paymentMethods();
    // The list may have changed since it was drawn, so the index is checked again. The
    // kShownMethods bound also refuses entries that methods() leaves out: with five methods, index
    // 3 does nothing.
    if (!all.is_array() || methodIndex < 0 || methodIndex >= kShownMethods ||
        methodIndex >= static_cast<int>(all.size()))
        return;
    handlePay(all[static_cast<std::size_t>(methodIndex)]);
}

QCoro::Task<> PremiumDialogState::handlePay(lenient::Json method) {
    if (paying_)
        co_return;
    const auto methodId = paymentMethodId(method);
    if (!methodId)
        co_return;
    QPointer<PremiumDialogState> self(this);
    setPaying(true);
    const QString period = planOptions()[selectedPlan_].priceKey;
    std::exception_ptr failure;
    try {
        const auto tradeNo = co_await api_.saveOrder(period);
        if (!tradeNo)
            throw OrderStepError(tr("创建订单失败"));
        const auto link = co_await api_.checkoutOrder(*methodId, *tradeNo);
        if (!link)
            throw OrderStepError(tr("获取链接失败"));
        services_.links.open(QUrl(*link));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !shown_)
        co_return;
    if (failure)
        services_.notifier.show(tr("错误: %1").arg(textForm(failure)), kNoticeMs, Notifier::failure());
    setPaying(false);
}

void PremiumDialogState::close() {
    if (!shown_)
        return;
    shown_ = false;
    emit shownChanged();
    emit closed();
}

void PremiumDialogState::setPaying(bool paying) {
    if (paying_ == paying)
        return;
    paying_ = paying;
    emit payingChanged();
}

} // namespace solvane::app
