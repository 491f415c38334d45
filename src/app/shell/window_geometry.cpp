/*
 * Keeps the window rectangle as one "x,y,width,height" preference and checks it before applying it
 * again, falling back to a centred default.
 */
#include "shell/window_geometry.h"

#include "infra/preference_store.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace solvane::app {
namespace {

const QString kKey = QStringLiteral("window_geometry");

bool onSomeScreen(const QRect& rect) {
    const auto screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [&rect](const QScreen* screen) {
        // Any overlap counts, so a window partly off the edge is kept, while one on a monitor
        // since unplugged is rejected.
        return screen->availableGeometry().intersects(rect);
    });
}

} // namespace

void WindowGeometry::restore(QWindow& window, const PreferenceStore& preferences) {
    window.setMinimumSize(kMinimumSize);
    const QStringList parts = preferences.getString(kKey).value_or(QString()).split(QLatin1Char(','));
    if (parts.size() == 4) {
        // toInt() yields 0 for text that is not a number, so a garbled width or height fails the
        // minimum size test below.
        const QRect rect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
        if (rect.width() >= kMinimumSize.width() && rect.height() >= kMinimumSize.height() &&
            onSomeScreen(rect)) {
            window.setGeometry(rect);
            return;
        }
    }
    QRect rect(QPoint(0, 0), kDefaultSize);
    // With no screen the default rectangle stays at 0,0.
    if (const QScreen* screen = window.screen())
        rect.moveCenter(screen->availableGeometry().center());
    window.setGeometry(rect);
}

void WindowGeometry::save(const QWindow& window, PreferenceStore& preferences) {
    const QRect rect = window.geometry();
    preferences.setString(
        kKey, QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()));
}

} // namespace solvane::app
