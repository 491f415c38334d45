/*
 * Mirrors the connection's state in a tray icon and its menu. Each stateChanged runs refresh(),
 * which derives the toggle's label, the tooltip and the icon's colour from the state; a language
 * change runs retranslate(), which sets the fixed labels and then calls refresh() for the others.
 * Messages pass through notify() to the desktop notifier and are then announced by messageShown().
 */
#include "shell/tray_icon.h"

#include "connection/connection_controller.h"
#include "infra/translations.h"
#include "widgets/icon_provider.h"

#include <QIcon>
#include <QPixmap>
#include <QWindow>

namespace solvane::app {

TrayIcon::TrayIcon(ConnectionController& connection, QWindow& window, QObject* parent)
    : QObject(parent), connection_(connection), window_(window) {
    // The entries start without text; retranslate() below fills them in.
    toggle_ = menu_.addAction(QString(), &connection_, &ConnectionController::toggleConnection);
    show_ = menu_.addAction(QString(), this, &TrayIcon::showWindow);
    menu_.addSeparator();
    quit_ = menu_.addAction(QString(), this, &TrayIcon::quitRequested);
    icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            showWindow();
    });
    connect(&connection_, &ConnectionController::stateChanged, this, &TrayIcon::refresh);
    connect(&Translations::instance(), &Translations::changed, this, &TrayIcon::retranslate);
    // Sets the labels and, through refresh(), the first pixmap, so the icon has an image before it
    // is shown.
    retranslate();
    icon_.show();
}

void TrayIcon::retranslate() {
    show_->setText(tr("显示窗口"));
    quit_->setText(tr("退出"));
    refresh();
}

void TrayIcon::refresh() {
    using State = ConnectionController::State;
    const State state = connection_.state();
    // Reconnecting counts as up, so the entry then offers to disconnect. Connecting does not: its
    // label stays "连接", and isBusy() decides whether it can be chosen.
    const bool up = state == State::Connected || state == State::Reconnecting;
    toggle_->setText(up ? tr("断开连接") : tr("连接"));
    toggle_->setEnabled(!connection_.isBusy());
    icon_.setToolTip(toolTipOf(state));
    // Grey is left for Connecting, Disconnecting and Disconnected; Reconnecting and Failed share
    // the amber.
    QColor color(0x9E, 0x9E, 0x9E);
    if (state == State::Connected)
        color = QColor(0x7E, 0x3F, 0xF2);
    else if (state == State::Reconnecting || state == State::Failed)
        color = QColor(0xF5, 0x9E, 0x0B);
    icon_.setIcon(QIcon(QPixmap::fromImage(
        IconProvider::render(QStringLiteral("power_settings_new"), color, QSize(64, 64)))));
}

QString TrayIcon::toolTipOf(ConnectionController::State state) {
    using State = ConnectionController::State;
    switch (state) {
    case State::Connected:
        return tr("SolvaneVPN：已连接");
    case State::Connecting:
        return tr("SolvaneVPN：正在连接");
    case State::Reconnecting:
        return tr("SolvaneVPN：连接中断，正在重连");
    case State::Disconnecting:
        return tr("SolvaneVPN：正在断开");
    case State::Failed:
        return tr("SolvaneVPN：连接失败");
    case State::Disconnected:
        break;
    }
    return tr("SolvaneVPN：未连接");
}

void TrayIcon::showWindow() {
    window_.show();
    window_.raise();
    window_.requestActivate();
}

void TrayIcon::noteHiddenWhileConnected() {
    if (hiddenNoted_)
        return;
    // The flag is never reset, so the hint comes once in the life of this object.
    hiddenNoted_ = true;
    notify(QStringLiteral("SolvaneVPN"), tr("窗口已关闭，VPN 仍在运行。可从托盘图标打开或退出。"));
}

void TrayIcon::notify(const QString& title, const QString& text) {
    notifier_.show(title, text);
    emit messageShown(title, text);
}

} // namespace solvane::app
