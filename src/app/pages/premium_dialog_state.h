#pragma once

#include "services/app_services.h"
#include "utils/lenient_json.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantList>

namespace solvane {
class AppDataController;
class ApiClient;
} // namespace solvane

namespace solvane::app {

// The plan purchase dialog: four period pills priced from the current plan, up to three payment methods,
// and paying: an order, its checkout link, the link opened in the browser.
class PremiumDialogState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int selectedPlan READ selectedPlan WRITE selectPlan NOTIFY selectedPlanChanged)
    // [{title, price}] in the order day, week, month, year
    Q_PROPERTY(QVariantList pills READ pills NOTIFY pillsChanged)
    // [{name, icon, color}] for the first three methods
    Q_PROPERTY(QVariantList methods READ methods NOTIFY methodsChanged)
    Q_PROPERTY(bool paying READ isPaying NOTIFY payingChanged)
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)

public:
    static constexpr int kShownMethods = 3;

    PremiumDialogState(AppDataController& appData, ApiClient& api, AppServices services,
                       QObject* parent = nullptr);

    int selectedPlan() const { return selectedPlan_; }
    void selectPlan(int index);
    const QVariantList& pills() const { return pills_; }
    QVariantList methods() const;
    bool isPaying() const { return paying_; }
    bool isShown() const { return shown_; }

    Q_INVOKABLE void pay(int methodIndex);
    QCoro::Task<> handlePay(lenient::Json method);
    Q_INVOKABLE void close();

signals:
    void pillsChanged();
    void selectedPlanChanged();
    void methodsChanged();
    void payingChanged();
    void shownChanged();
    void closed();

private:
    // The pills in the current language, priced from the current plan.
    void buildPills();
    void setPaying(bool paying);

    AppDataController& appData_;
    ApiClient& api_;
    AppServices services_;
    int selectedPlan_ = 0;
    QVariantList pills_;
    bool paying_ = false;
    bool shown_ = true;
};

} // namespace solvane::app
