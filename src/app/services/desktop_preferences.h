#pragma once

#include <QString>

namespace solvane {
class PreferenceStore;
} // namespace solvane

namespace solvane::app {

// The window's own switches in the preference store: whether it connects by itself once started, and whether
// it tells the desktop when the tunnel drops, comes back or cannot be restored while the window is out of
// sight.
class DesktopPreferences {
public:
    static QString connectOnLaunchKey() { return QStringLiteral("connect_on_launch"); }
    static QString tunnelNotificationsKey() { return QStringLiteral("tunnel_notifications"); }

    explicit DesktopPreferences(PreferenceStore& store) : store_(store) {}

    // Off until turned on.
    bool connectOnLaunch() const;
    void setConnectOnLaunch(bool on);
    // On until turned off.
    bool tunnelNotifications() const;
    void setTunnelNotifications(bool on);

private:
    PreferenceStore& store_;
};

} // namespace solvane::app
