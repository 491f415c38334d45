/*
 * Compares each new connection state with the one before it and turns three transitions into tray
 * messages. onStateChanged() does all the work; last_ holds the previous state, starting with the
 * state at construction.
 */
#include "shell/tunnel_notices.h"

#include "services/desktop_preferences.h"
#include "shell/tray_icon.h"

#include <QWindow>

namespace solvane::app {

TunnelNotices::TunnelNotices(ConnectionController& connection, QWindow& window, PreferenceStore& preferences,
                             TrayIcon& tray, QObject* parent)
    : QObject(parent), connection_(connection), window_(window), preferences_(preferences), tray_(tray),
      last_(connection.state()) {
    connect(&connection_, &ConnectionController::stateChanged, this, &TunnelNotices::onStateChanged);
}

bool TunnelNotices::windowOutOfSight() const {
    return !window_.isVisible() || window_.visibility() == QWindow::Minimized;
}

void TunnelNotices::onStateChanged() {
    using State = ConnectionController::State;
    const State before = last_;
    const State now = connection_.state();
    // Stored before the early return, so changes made while the window is in sight still count. If
    // the tunnel drops with the window open and recovers after it is minimised, before is
    // Reconnecting and the recovery is reported.
    last_ = now;
    if (before == now || !windowOutOfSight() || !DesktopPreferences(preferences_).tunnelNotifications())
        return;
    const QString title = QStringLiteral("SolvaneVPN");
    if (before == State::Connected && now == State::Reconnecting) {
        tray_.notify(title, tr("连接意外中断，正在重连…"));
    } else if (before == State::Reconnecting && now == State::Connected) {
        tray_.notify(title, tr("连接已恢复"));
    } else if (before == State::Reconnecting && now == State::Failed) {
        const QString reason = connection_.failureReason();
        // A failure reason from the connection replaces the general text.
        tray_.notify(title, reason.isEmpty() ? tr("重连失败，VPN 已断开") : reason);
    }
}

} // namespace solvane::app
