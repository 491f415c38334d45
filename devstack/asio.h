#pragma once

// Boost.Asio for the devstack. <utility> must come first: Boost 1.74 with g++ 12 in C++20 mode misses it.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <memory>
#include <string>

namespace solvane::devstack {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

// A TCP acceptor listening on ip:port (address reuse on, so a restart binds at once); throws when it cannot.
inline std::shared_ptr<tcp::acceptor> listenOn(asio::io_context& io, const std::string& ip,
                                               unsigned short port) {
    auto acceptor = std::make_shared<tcp::acceptor>(io);
    const tcp::endpoint endpoint(asio::ip::make_address(ip), port);
    acceptor->open(endpoint.protocol());
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    acceptor->bind(endpoint);
    acceptor->listen();
    return acceptor;
}

// Accepts connections until the acceptor is closed and hands each socket to `onSocket`; a failed accept on an
// open acceptor (a connection reset before it was taken, say) is skipped.
template <class OnSocket>
awaitable<void> acceptEach(std::shared_ptr<tcp::acceptor> acceptor, OnSocket onSocket) {
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket = co_await acceptor->async_accept(asio::redirect_error(use_awaitable, ec));
        if (!acceptor->is_open())
            co_return;
        if (!ec)
            onSocket(std::move(socket));
    }
}

} // namespace solvane::devstack
