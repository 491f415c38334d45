#pragma once

#include "connection/connection_controller.h"

#include <QObject>

class QWindow;

namespace solvane {
class PreferenceStore;
} // namespace solvane

namespace solvane::app {

class TrayIcon;

// Tells the user through the tray when the tunnel drops by itself (Connected → Reconnecting), when it is
// restored (Reconnecting → Connected) and when its recovery gives up (Reconnecting → Failed), while the
// window is hidden or minimised and the user has not turned these messages off.
class TunnelNotices : public QObject {
    Q_OBJECT

public:
    TunnelNotices(ConnectionController& connection, QWindow& window, PreferenceStore& preferences,
                  TrayIcon& tray, QObject* parent = nullptr);

private:
    void onStateChanged();
    bool windowOutOfSight() const;

    ConnectionController& connection_;
    QWindow& window_;
    PreferenceStore& preferences_;
    TrayIcon& tray_;
    ConnectionController::State last_;
};

} // namespace solvane::app
