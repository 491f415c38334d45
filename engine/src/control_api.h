#pragma once

#include "asio.h"
#include "delay_tester.h"
#include "engine_config.h"
#include "fault_switches.h"
#include "proxy_context.h"

#include <chrono>
#include <memory>
#include <set>

namespace solvane::engine {

// The Clash-compatible control API: /version, /traffic (WebSocket), /proxies, /proxies/{name},
// /proxies/{name}/delay and /connections, each behind the bearer secret when one is set.
class ControlApi {
public:
    ControlApi(const Executor& executor, ControllerAddress address, std::string secret, ProxyContext& context,
               DelayTester& delayTester, FaultSwitches faults);

    // Binds and listens; throws std::runtime_error naming the address when that fails.
    void listen();
    void startAccepting();
    // Listens only after `delay`; a failure then leaves the API away, as a core whose API never came up.
    void startAfter(std::chrono::milliseconds delay);
    // Stops listening and closes every open control connection.
    void close();

private:
    using Request = http::request<http::string_body>;
    using Response = http::response<http::string_body>;

    // Sockets of the open control connections, closed together on close(). Shared with the connection
    // frames, which may outlive this object while the I/O context winds down.
    struct OpenSockets {
        std::set<tcp::socket*> sockets;
    };

    awaitable<void> acceptLoop();
    awaitable<void> delayedStart(std::chrono::milliseconds delay);
    awaitable<void> serveConnection(tcp::socket socket);
    awaitable<void> serveTraffic(tcp::socket socket, Request request);
    awaitable<Response> handle(const Request& request);
    awaitable<Response> handleDelay(const std::string& name, const std::string& query,
                                    const Request& request);
    Response handleSelect(const std::string& group, const Request& request);
    bool authorized(const Request& request, const std::string& query) const;

    ControllerAddress address_;
    std::string secret_;
    ProxyContext& context_;
    DelayTester& delayTester_;
    FaultSwitches faults_;
    tcp::acceptor acceptor_;
    asio::steady_timer delayTimer_;
    std::shared_ptr<OpenSockets> open_ = std::make_shared<OpenSockets>();
};

} // namespace solvane::engine
