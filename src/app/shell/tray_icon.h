#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

class QWindow;

#include "connection/connection_controller.h"
#include "shell/desktop_notifier.h"

namespace solvane::app {

// The tray icon where the desktop offers one: shows the tunnel's state (connected, connecting, reconnecting
// after the engine was lost, failed); its menu connects or disconnects, shows the window and asks to quit.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    TrayIcon(ConnectionController& connection, QWindow& window, QObject* parent = nullptr);

    static bool isAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }
    // Tells the user once that the tunnel keeps running with the window closed.
    void noteHiddenWhileConnected();
    // A message to the user outside the window.
    void notify(const QString& title, const QString& text);

    QMenu& menu() { return menu_; }
    QString toolTip() const { return icon_.toolTip(); }

signals:
    // The user chose "退出" from the menu.
    void quitRequested();
    // A balloon message was shown to the user.
    void messageShown(const QString& title, const QString& text);

private:
    // The menu's entries and the tooltip in the current language.
    void retranslate();
    void refresh();
    static QString toolTipOf(ConnectionController::State state);
    void showWindow();

    ConnectionController& connection_;
    QWindow& window_;
    QMenu menu_;
    QAction* toggle_;
    QAction* show_;
    QAction* quit_;
    QSystemTrayIcon icon_;
    DesktopNotifier notifier_{icon_};
    bool hiddenNoted_ = false;
};

} // namespace solvane::app
