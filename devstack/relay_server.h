#pragma once

// The devstack's own proxy nodes: a SOCKS5 relay (no authentication, CONNECT only) and an HTTP CONNECT
// relay, each on a loopback address. Both only connect to loopback targets.

#include "devstack/asio.h"

#include <memory>
#include <string>

namespace solvane::devstack {

class RelayServer {
public:
    enum class Kind { Socks5, HttpConnect };

    RelayServer(asio::io_context& io, Kind kind, std::string ip, unsigned short port);
    void start();
    void stop();

private:
    void serveOne(tcp::socket socket);
    awaitable<void> serveSocks(std::shared_ptr<tcp::socket> client);
    awaitable<void> serveHttp(std::shared_ptr<tcp::socket> client);

    asio::io_context& io_;
    Kind kind_;
    std::string ip_;
    unsigned short port_;
    std::shared_ptr<tcp::acceptor> acceptor_;
};

// Answers an HTTP CONNECT request read from `client` (a TCP or TLS stream) by tunnelling to the loopback
// target; `request` is the request head and `rest` the bytes read after it.
template <class Stream>
awaitable<void> serveConnect(Stream& client, const std::string& authority, std::string rest);

} // namespace solvane::devstack

#include "devstack/tunnel.h"

namespace solvane::devstack {

template <class Stream>
awaitable<void> serveConnect(Stream& client, const std::string& authority, std::string rest) {
    boost::system::error_code ec;
    const auto colon = authority.rfind(':');
    std::optional<tcp::endpoint> target;
    if (colon != std::string::npos) {
        try {
            const int port = std::stoi(authority.substr(colon + 1));
            if (port > 0 && port < 65536)
                target = loopbackTarget(authority.substr(0, colon), static_cast<unsigned short>(port));
        } catch (const std::exception&) {
        }
    }
    tcp::socket upstream(co_await asio::this_coro::executor);
    if (target)
        co_await upstream.async_connect(*target, asio::redirect_error(use_awaitable, ec));
    if (!target || ec) {
        const std::string refused = target ? "HTTP/1.1 502 Bad Gateway\r\ncontent-length: 0\r\n\r\n"
                                           : "HTTP/1.1 403 Forbidden\r\ncontent-length: 0\r\n\r\n";
        co_await asio::async_write(client, asio::buffer(refused), asio::redirect_error(use_awaitable, ec));
        co_return;
    }
    const std::string established = "HTTP/1.1 200 Connection Established\r\n\r\n";
    co_await asio::async_write(client, asio::buffer(established), asio::redirect_error(use_awaitable, ec));
    if (ec)
        co_return;
    co_await relayBoth(client, upstream, std::move(rest));
}

} // namespace solvane::devstack
