#pragma once

#include "asio.h"
#include "engine_config.h"
#include "proxy_context.h"

namespace solvane::engine {

// A local proxy listener: SOCKS5 (no authentication, CONNECT) and HTTP (CONNECT and plain proxy requests) on
// one port for a mixed inbound, or one of the two for a socks or http inbound.
class MixedInbound {
public:
    MixedInbound(const Executor& executor, Inbound inbound, ProxyContext& context);

    // Binds and listens; throws std::runtime_error naming the address when that fails.
    void listen();
    void startAccepting();
    void close();

private:
    awaitable<void> acceptLoop();

    Inbound inbound_;
    ProxyContext& context_;
    tcp::acceptor acceptor_;
};

} // namespace solvane::engine
