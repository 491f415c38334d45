#pragma once

#include "utils/lenient_json.h"

#include <QString>

#include <optional>

namespace solvane {

// The local proxy a configuration opens: its first mixed, socks or http inbound with a port.
struct LocalProxy {
    QString host; // "127.0.0.1" when the inbound names no address
    int port = 0;

    // "host:port", with brackets around an IPv6 address.
    QString address() const;
    // The proxy of `config` (a sing-box configuration), none when it opens no such inbound.
    static std::optional<LocalProxy> of(const lenient::Json& config);
    static std::optional<LocalProxy> of(const QString& configText);
};

} // namespace solvane
