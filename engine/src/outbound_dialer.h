#pragma once

#include "asio.h"
#include "engine_config.h"
#include "upstream_stream.h"

#include <chrono>
#include <stdexcept>

namespace solvane::engine {

// Why an outbound could not reach its target.
class DialError : public std::runtime_error {
public:
    enum class Kind { Failed, TimedOut, Unsupported };
    DialError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Opens a stream to host:port through one outbound that carries traffic (direct, socks, http).
class OutboundDialer {
public:
    explicit OutboundDialer(asio::ssl::context& tlsContext) : tlsContext_(tlsContext) {}

    // Throws DialError; `limit` bounds the whole setup, upstream handshakes included.
    awaitable<UpstreamStream> dial(const Outbound& outbound, std::string host, std::uint16_t port,
                                   std::chrono::milliseconds limit);

private:
    asio::ssl::context& tlsContext_;
};

} // namespace solvane::engine
