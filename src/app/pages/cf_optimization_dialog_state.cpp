#include "pages/cf_optimization_dialog_state.h"

#include "infra/translations.h"

#include <cmath>

namespace solvane::app {

CFOptimizationDialogState::CFOptimizationDialogState(std::chrono::milliseconds autoCloseDelay,
                                                     QObject* parent)
    : QObject(parent) {
    autoClose_.setSingleShot(true);
    autoClose_.setInterval(autoCloseDelay);
    connect(&autoClose_, &QTimer::timeout, this, &CFOptimizationDialogState::close);
    connect(&Translations::instance(), &Translations::changed, this, &CFOptimizationDialogState::changed);
}

void CFOptimizationDialogState::updateMessage(const QString& text) {
    if (!shown_)
        return;
    message_ = text;
    // The optimisation's last line carries the check mark and the word for "done" in the interface's
    // language.
    if (text.contains(QStringLiteral("✅")) &&
        text.contains(tr("完成", "the word of the optimisation's last line"))) {
        isCompleted_ = true;
        progress_ = 1;
    } else if (text.startsWith(QStringLiteral("❌"))) {
        hasError_ = true;
        errorDetail_ = text;
    }
    emit changed();
}

void CFOptimizationDialogState::completeWithSuccess() {
    if (!shown_)
        return;
    isCompleted_ = true;
    progress_ = 1;
    message_ = tr("✅ 优质入口获取完成");
    emit changed();
    autoClose_.start();
}

void CFOptimizationDialogState::completeWithError() {
    if (!shown_)
        return;
    isCompleted_ = false;
    hasError_ = true;
    errorDetail_ = tr("网络入口获取失败，将使用默认配置");
    message_ = tr("❌ 入口获取失败");
    emit changed();
}

void CFOptimizationDialogState::close() {
    if (!shown_)
        return;
    // Cleared before the signal, so that a listener calling close() again returns at once.
    shown_ = false;
    autoClose_.stop();
    emit closed();
}

void CFOptimizationDialogState::back() {
    if (isDismissible())
        close();
}

QString CFOptimizationDialogState::title() const {
    return hasError_ ? tr("入口获取失败") : tr("正在获取优质入口");
}

QString CFOptimizationDialogState::icon() const {
    if (isCompleted_)
        return QStringLiteral("check");
    return hasError_ ? QStringLiteral("error") : QStringLiteral("spinner");
}

QString CFOptimizationDialogState::percentText() const {
    // As `progress_` is only ever 0 or 1, this gives "0%" or "100%".
    return QStringLiteral("%1%").arg(std::lround(barValue() * 100));
}

} // namespace solvane::app
