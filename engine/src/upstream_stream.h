#pragma once

#include "asio.h"

#include <memory>
#include <variant>

namespace solvane::engine {

// The byte stream an outbound hands back: a plain TCP socket or TLS over one. Meets Asio's AsyncStream
// requirements, so TLS (a delay test of an https address) and Beast can be layered on top of it.
class UpstreamStream {
public:
    using executor_type = Executor;
    using TlsSocket = asio::ssl::stream<tcp::socket>;
    using lowest_layer_type = tcp::socket::lowest_layer_type;

    explicit UpstreamStream(std::unique_ptr<tcp::socket> socket) : stream_(std::move(socket)) {}
    explicit UpstreamStream(std::unique_ptr<TlsSocket> tls) : stream_(std::move(tls)) {}

    executor_type get_executor() { return socket().get_executor(); }
    lowest_layer_type& lowest_layer() { return socket().lowest_layer(); }

    template <typename Buffers, typename Token> auto async_read_some(const Buffers& buffers, Token&& token) {
        return std::visit([&](auto& s) { return s->async_read_some(buffers, std::forward<Token>(token)); },
                          stream_);
    }

    template <typename Buffers, typename Token> auto async_write_some(const Buffers& buffers, Token&& token) {
        return std::visit([&](auto& s) { return s->async_write_some(buffers, std::forward<Token>(token)); },
                          stream_);
    }

    // The TCP socket underneath (for closing and for addresses).
    tcp::socket& socket();
    // Closes the connection at once; pending operations end with an error.
    void close();
    // Tells the peer no more data follows (a TCP half-close; a TLS stream has none and is left as it is).
    void shutdownSend();

private:
    std::variant<std::unique_ptr<tcp::socket>, std::unique_ptr<TlsSocket>> stream_;
};

} // namespace solvane::engine
