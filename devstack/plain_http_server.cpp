#include "devstack/plain_http_server.h"

#include "devstack/http1_session.h"

namespace solvane::devstack {

PlainHttpServer::PlainHttpServer(asio::io_context& io, std::string ip, unsigned short port, Handler handler)
    : io_(io), ip_(std::move(ip)), port_(port), handler_(std::move(handler)) {}

void PlainHttpServer::start() {
    acceptor_ = listenOn(io_, ip_, port_);
    asio::co_spawn(io_, acceptLoop(), asio::detached);
}

void PlainHttpServer::stop() {
    if (acceptor_) {
        boost::system::error_code ec;
        acceptor_->close(ec);
    }
}

awaitable<void> PlainHttpServer::acceptLoop() {
    const auto acceptor = acceptor_;
    while (acceptor->is_open()) {
        boost::system::error_code ec;
        auto socket = std::make_shared<tcp::socket>(
            co_await acceptor->async_accept(asio::redirect_error(use_awaitable, ec)));
        if (ec)
            continue;
        asio::co_spawn(io_, serve(socket), asio::detached);
    }
}

awaitable<void> PlainHttpServer::serve(std::shared_ptr<tcp::socket> socket) {
    co_await serveHttp1(*socket, handler_);
}

} // namespace solvane::devstack
