/*
 * Picks the local proxy out of a configuration and turns its listen address into one a client can
 * connect to. The text overload parses and hands over to the JSON overload, which takes the first
 * usable inbound in file order.
 */
#include "engine_control/local_proxy.h"

namespace solvane {

QString LocalProxy::address() const {
    return host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                                           : QStringLiteral("%1:%2").arg(host).arg(port);
}

std::optional<LocalProxy> LocalProxy::of(const lenient::Json& config) {
    for (const lenient::Json& inbound : lenient::arrayAt(config, "inbounds")) {
        const QString type = lenient::textAt(inbound, "type").value_or(QString());
        const auto port = lenient::intAt(inbound, "listen_port");
        if (type != QLatin1String("mixed") && type != QLatin1String("socks") && type != QLatin1String("http"))
            continue;
        // An inbound without a usable port is skipped, not treated as an error, so a later one can
        // still be chosen.
        if (!port || *port <= 0 || *port > 65535)
            continue;
        QString host = lenient::textAt(inbound, "listen").value_or(QString());
        // The wildcard addresses mean listening on every interface and are no connection target,
        // so each becomes the loopback address of its family.
        if (host.isEmpty() || host == QLatin1String("0.0.0.0"))
            host = QStringLiteral("127.0.0.1");
        else if (host == QLatin1String("::"))
            host = QStringLiteral("::1");
        return LocalProxy{host, int(*port)};
    }
    return std::nullopt;
}

std::optional<LocalProxy> LocalProxy::of(const QString& configText) {
    // With exceptions switched off, malformed text parses to a discarded value instead of
    // throwing.
    return of(lenient::Json::parse(configText.toStdString(), nullptr, false));
}

} // namespace solvane
