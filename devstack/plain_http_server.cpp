/*
 * Accepts connections on one address and serves each in its own coroutine on the shared
 * io_context, passing requests to the handler given at construction. The accept loop and the
 * sessions use this, so the server must outlive them.
 */
#include "devstack/plain_http_server.h"

#include "devstack/http1_session.h"

namespace solvane::devstack {

PlainHttpServer::PlainHttpServer(asio::io_context& io, std::string ip, unsigned short port, Handler handler)
    : io_(io), ip_(std::move(ip)), port_(port), handler_(std::move(handler)) {}

void PlainHttpServer::start() {
    acceptor_ = listenOn(io_, ip_, port_);
    asio::co_spawn(io_,
                   acceptEach(acceptor_,
                              [this](tcp::socket socket) {
                                  asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
                              }),
                   asio::detached);
}

void PlainHttpServer::stop() {
    // Calling stop before start does nothing, and the error_code overload keeps close from
    // throwing.
    if (acceptor_) {
        boost::system::error_code ec;
        acceptor_->close(ec);
    }
}

awaitable<void> PlainHttpServer::serve(tcp::socket socket) {
    co_await serveHttp1(socket, handler_);
}

} // namespace solvane::devstack
