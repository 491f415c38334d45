#pragma once

#include <QCoroTask>
#include <QStringList>

#include <functional>

namespace solvane {

// The user's answer in the "another VPN is active" dialog.
enum class VpnBlockAction { retry, exit };

// Keeps the program from running beside another active VPN. Detection is a heuristic on interface names; the
// program's own running engine (through the service adapter's status) is never counted.
class VpnGuard {
public:
    using InterfaceNames = std::function<QStringList()>;

    // What the guard needs from the screen that runs it.
    struct Context {
        // Shows the blocking dialog ("检测到其他 VPN") and completes with the user's answer.
        std::function<QCoro::Task<VpnBlockAction>()> showBlockDialog;
        // Asks the application to close.
        std::function<void()> closeApplication;
        // The names of the machine's interfaces; may throw, which counts as finding none.
        InterfaceNames interfaceNames = systemInterfaceNames;
    };

    VpnGuard() = delete;

    // True when no other VPN is active (at once or after the user retried); false when the user chose to
    // leave, after asking the application to close.
    static QCoro::Task<bool> ensureNoOtherVpnActive(Context context);

    static QCoro::Task<bool> isOtherVpnActive(InterfaceNames interfaceNames);
    static QCoro::Task<bool> isSelfVpnRunning();
    static QCoro::Task<bool> isSystemVpnActive(InterfaceNames interfaceNames);
    static QCoro::Task<bool> isLikelyVpnByInterfaces(InterfaceNames interfaceNames);

    // Interfaces that have an address other than loopback and link-local, by their human-readable names.
    static QStringList systemInterfaceNames();
    // Whether the lower-cased name starts with "tun", "utun", "ppp", "ipsec", "wg" or "tap".
    static bool isVpnInterfaceName(const QString& name);
};

} // namespace solvane
