#include "shell/tray_icon.h"

#include "connection/connection_controller.h"
#include "widgets/icon_provider.h"

#include <QIcon>
#include <QPixmap>
#include <QWindow>

namespace solvane::app {

TrayIcon::TrayIcon(ConnectionController& connection, QWindow& window, QObject* parent)
    : QObject(parent), connection_(connection), window_(window) {
    toggle_ = menu_.addAction(QString(), &connection_, &ConnectionController::toggleConnection);
    menu_.addAction(QStringLiteral("显示窗口"), this, &TrayIcon::showWindow);
    menu_.addSeparator();
    menu_.addAction(QStringLiteral("退出"), this, &TrayIcon::quitRequested);
    icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            showWindow();
    });
    connect(&connection_, &ConnectionController::connectedChanged, this, &TrayIcon::refresh);
    connect(&connection_, &ConnectionController::busyChanged, this, &TrayIcon::refresh);
    refresh();
    icon_.show();
}

void TrayIcon::refresh() {
    const bool connected = connection_.isConnected();
    toggle_->setText(connected ? QStringLiteral("断开连接") : QStringLiteral("连接"));
    toggle_->setEnabled(!connection_.isBusy());
    icon_.setToolTip(connected ? QStringLiteral("SolvaneVPN：已连接") : QStringLiteral("SolvaneVPN：未连接"));
    const QColor color = connected ? QColor(0x7E, 0x3F, 0xF2) : QColor(0x9E, 0x9E, 0x9E);
    icon_.setIcon(QIcon(QPixmap::fromImage(
        IconProvider::render(QStringLiteral("power_settings_new"), color, QSize(64, 64)))));
}

void TrayIcon::showWindow() {
    window_.show();
    window_.raise();
    window_.requestActivate();
}

void TrayIcon::noteHiddenWhileConnected() {
    if (hiddenNoted_)
        return;
    hiddenNoted_ = true;
    const QString title = QStringLiteral("SolvaneVPN");
    const QString text = QStringLiteral("窗口已关闭，VPN 仍在运行。可从托盘图标打开或退出。");
    icon_.showMessage(title, text);
    emit messageShown(title, text);
}

} // namespace solvane::app
