/*
 * Stores each switch as 0 or 1 in the preference store and reads it back on every call.
 */
#include "services/desktop_preferences.h"

#include "infra/preference_store.h"

namespace solvane::app {

bool DesktopPreferences::connectOnLaunch() const {
    // Any stored value but 0 means on; a missing one counts as 0.
    return store_.getInt(connectOnLaunchKey()).value_or(0) != 0;
}

void DesktopPreferences::setConnectOnLaunch(bool on) {
    store_.setInt(connectOnLaunchKey(), on ? 1 : 0);
}

bool DesktopPreferences::tunnelNotifications() const {
    return store_.getInt(tunnelNotificationsKey()).value_or(1) != 0;
}

void DesktopPreferences::setTunnelNotifications(bool on) {
    store_.setInt(tunnelNotificationsKey(), on ? 1 : 0);
}

} // namespace solvane::app
