#pragma once

// A plain HTTP/1.1 server on one loopback address: the admin endpoint, the checkout page and the
// delay-test endpoint.

#include "devstack/asio.h"
#include "devstack/http_message.h"

#include <functional>
#include <memory>
#include <string>

namespace solvane::devstack {

class PlainHttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    PlainHttpServer(asio::io_context& io, std::string ip, unsigned short port, Handler handler);
    // Binds and starts accepting; throws when the address is taken.
    void start();
    void stop();

private:
    awaitable<void> serve(tcp::socket socket);

    asio::io_context& io_;
    std::string ip_;
    unsigned short port_;
    Handler handler_;
    std::shared_ptr<tcp::acceptor> acceptor_;
};

} // namespace solvane::devstack
