/*
 * Keeps one notice and a single-shot timer: show() overwrites the notice and restarts the timer,
 * and dismiss() serves both the timeout and an early close.
 */
#include "services/notifier.h"

namespace solvane::app {

Notifier::Notifier(QObject* parent) : QObject(parent) {
    hideTimer_.setSingleShot(true);
    connect(&hideTimer_, &QTimer::timeout, this, &Notifier::dismiss);
}

void Notifier::show(const QString& text, int durationMs, const QColor& color) {
    current_ = {text, durationMs, color};
    visible_ = true;
    hideTimer_.start(durationMs);
    emit changed();
    emit shown(text, durationMs, color);
}

QList<Notifier::Notice> Notifier::held() const {
    if (!visible_)
        return {};
    return {current_};
}

void Notifier::dismiss() {
    hideTimer_.stop();
    if (!visible_)
        return;
    // The notice itself stays, so text() and color() still return the last one.
    visible_ = false;
    emit changed();
}

} // namespace solvane::app
