#pragma once

#include <QObject>
#include <QString>

class QSystemTrayIcon;

namespace solvane::app {

// Messages to the user outside the window: through the desktop's notification service on the session bus
// (org.freedesktop.Notifications) where there is one, else as the tray icon's balloon.
class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    explicit DesktopNotifier(QSystemTrayIcon& tray, QObject* parent = nullptr);

    void show(const QString& title, const QString& text);

private:
    QSystemTrayIcon& tray_;
};

} // namespace solvane::app
