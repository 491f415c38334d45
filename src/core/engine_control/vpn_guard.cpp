/*
 * Decides whether another VPN is active and, while one is, keeps asking the user to retry or
 * leave. The decision joins two checks: the engine's own status and the names of the network
 * interfaces. A check that throws a standard exception counts as negative, so a failed lookup does
 * not block the user.
 */
#include "engine_control/vpn_guard.h"

#include "engine_control/singbox_service_adapter.h"

#include <QNetworkInterface>

#include <exception>

namespace solvane {

QCoro::Task<bool> VpnGuard::ensureNoOtherVpnActive(Context context) {
    // Each awaited result is taken into a named value first: g++ 12 leaks a coroutine awaited inside a loop
    // condition.
    for (;;) {
        // The name source is copied on each round, so a retry reads the interfaces afresh.
        const bool otherVpn = co_await isOtherVpnActive(context.interfaceNames);
        if (!otherVpn)
            co_return true;
        const VpnBlockAction action = co_await context.showBlockDialog();
        if (action != VpnBlockAction::retry) {
            context.closeApplication();
            co_return false;
        }
    }
}

QCoro::Task<bool> VpnGuard::isOtherVpnActive(InterfaceNames interfaceNames) {
    const bool selfRunning = co_await isSelfVpnRunning();
    const bool systemVpn = co_await isSystemVpnActive(std::move(interfaceNames));
    // A tunnel interface may be the engine's own, so a match counts only while the engine is not
    // running: "wg0" with a stopped engine gives true, with a running one false.
    co_return systemVpn && !selfRunning;
}

QCoro::Task<bool> VpnGuard::isSelfVpnRunning() {
    try {
        co_return co_await SingBoxServiceAdapter::getStatus() == QStringLiteral("running");
    } catch (const std::exception&) {
        // With no readable status, the interface names alone decide.
        co_return false;
    }
}

QCoro::Task<bool> VpnGuard::isSystemVpnActive(InterfaceNames interfaceNames) {
    co_return co_await isLikelyVpnByInterfaces(std::move(interfaceNames));
}

QCoro::Task<bool> VpnGuard::isLikelyVpnByInterfaces(InterfaceNames interfaceNames) {
    QStringList names;
    try {
        names = interfaceNames();
    } catch (const std::exception&) {
        co_return false;
    }
    for (const QString& name : names) {
        if (isVpnInterfaceName(name))
            co_return true;
    }
    co_return false;
}

QStringList VpnGuard::systemInterfaceNames() {
    QStringList names;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto entries = interface.addressEntries();
        const bool listed =
            std::any_of(entries.begin(), entries.end(), [](const QNetworkAddressEntry& entry) {
                return !entry.ip().isLoopback() && !entry.ip().isLinkLocal();
            });
        if (listed)
            names.append(interface.humanReadableName());
    }
    return names;
}

bool VpnGuard::isVpnInterfaceName(const QString& name) {
    static const QStringList prefixes{QStringLiteral("tun"),   QStringLiteral("utun"), QStringLiteral("ppp"),
                                      QStringLiteral("ipsec"), QStringLiteral("wg"),   QStringLiteral("tap")};
    // Only the start of the name counts: "TUN0" becomes "tun0" and matches, "my-tun" does not.
    // "utun3" needs its own prefix, as it does not start with "tun".
    const QString lower = name.toLower();
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&lower](const QString& p) { return lower.startsWith(p); });
}

} // namespace solvane
