/*
 * Decides whether a host and port name a loopback endpoint, parsing address literals only and
 * never asking DNS.
 */
#include "devstack/tunnel.h"

namespace solvane::devstack {

std::optional<tcp::endpoint> loopbackTarget(const std::string& host, unsigned short port) {
    std::string name = host;
    // An IPv6 literal may arrive in brackets: "[::1]" becomes "::1".
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    if (name == "localhost")
        name = "127.0.0.1";
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(name, ec);
    if (ec || !address.is_loopback() || port == 0)
        return std::nullopt;
    return tcp::endpoint(address, port);
}

} // namespace solvane::devstack
