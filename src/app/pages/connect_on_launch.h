#pragma once

#include <QObject>

namespace solvane {
class AppDataController;
class ConnectionController;
} // namespace solvane

namespace solvane::app {

// Connects once by itself after the program started, when the user asked for it: only after the stored login
// was found valid and this run's configuration has arrived and been prepared for the engine (never with one
// from before), only while the tunnel is still down, and not at all once the VPN guard found another VPN or
// the user had to log in by hand. Goes through the connection controller like the connect button.
class ConnectOnLaunch : public QObject {
    Q_OBJECT

public:
    // `wanted`: the user's switch as it was when the program started.
    ConnectOnLaunch(AppDataController& appData, ConnectionController& connection, bool wanted,
                    QObject* parent = nullptr);

    bool isPending() const { return pending_; }
    // The stored login was found valid and the home screen is up: connects when the next configuration is
    // announced (the one prepared from this run's subscription), never with one that was there before.
    void loginChecked();
    // Another VPN was found, or the login screen was shown: no connection by itself in this run.
    void cancel();

private:
    void connectIfReady();

    AppDataController& appData_;
    ConnectionController& connection_;
    bool pending_;
    bool loginChecked_ = false;
};

} // namespace solvane::app
