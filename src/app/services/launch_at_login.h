#pragma once

#include <QString>

namespace solvane::app {

// The platform's own "start when I log in" entry for this program, which starts it with the window minimised
// to the tray: on Linux an XDG autostart file ($XDG_CONFIG_HOME/autostart, ~/.config when unset), on Windows
// a value under the user's Run key. The entry itself is the setting: it is on while the entry exists.
class LaunchAtLogin {
public:
    // The command-line flag the entry passes.
    static QString minimizedFlag() { return QStringLiteral("--minimized"); }

    // `program`: the executable the entry starts (this process's own by default).
    explicit LaunchAtLogin(QString program = {});

    bool isEnabled() const;
    // Writes or removes the entry; false when the platform refused the change.
    bool setEnabled(bool enabled) const;

    // Where the entry lives: the autostart file's path on Linux, the Run key's value name on Windows.
    QString location() const;

private:
    QString program_;
};

} // namespace solvane::app
