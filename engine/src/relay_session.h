#pragma once

#include "asio.h"
#include "proxy_context.h"
#include "upstream_stream.h"

#include <memory>

namespace solvane::engine {

// Copies bytes both ways between an accepted client and its upstream until both directions end, counting
// them, and stays listed in the connection registry while it lives.
class RelaySession : public std::enable_shared_from_this<RelaySession> {
public:
    RelaySession(tcp::socket client, UpstreamStream upstream, ProxyContext& context, ConnectionInfo info);
    ~RelaySession();
    RelaySession(const RelaySession&) = delete;
    RelaySession& operator=(const RelaySession&) = delete;

    // Sends `firstBytes` (what the client sent ahead of the tunnel) upstream, then relays.
    void start(std::string firstBytes);
    void close();

private:
    awaitable<void> clientToUpstream(std::string firstBytes);
    awaitable<void> upstreamToClient();

    tcp::socket client_;
    UpstreamStream upstream_;
    ProxyContext& context_;
    ConnectionInfo info_;
    std::uint64_t id_ = 0;
};

} // namespace solvane::engine
