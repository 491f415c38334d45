#pragma once

#include "asio.h"
#include "delay_tester.h"
#include "engine_config.h"
#include "fault_switches.h"
#include "proxy_context.h"

#include <chrono>
#include <functional>
#include <memory>
#include <set>

namespace solvane::engine {

// The Clash-compatible control API: /version, /traffic (WebSocket), /proxies, /proxies/{name},
// /proxies/{name}/delay and /connections, each behind the bearer secret when one is set; and, for the
// client's tests, /faults, which stops the service, closes its local proxy or silences this API while it
// runs.
class ControlApi {
public:
    // What /faults can do to the rest of the service (run on the service's own thread).
    struct FaultActions {
        std::function<void()> stopService; // end the whole service, as a core that died would
        std::function<void()> closeProxy;  // close the local proxy's listeners only
    };

    ControlApi(const Executor& executor, ControllerAddress address, std::string secret, ProxyContext& context,
               DelayTester& delayTester, FaultSwitches faults, FaultActions faultActions);

    // Binds and listens; throws std::runtime_error naming the address when that fails.
    void listen();
    void startAccepting();
    // Listens only after `delay`; a failure then leaves the API away, as a core whose API never came up.
    void startAfter(std::chrono::milliseconds delay);
    // Stops listening and closes every open control connection.
    void close();
    // Closes every open control connection and, from now on, accepts connections without ever answering.
    void silence();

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
    Response handleFaults(const Request& request);
    // Runs `fault` shortly after the answer in progress has been written.
    void afterAnswer(std::function<void()> fault);
    bool authorized(const Request& request, const std::string& query) const;

    ControllerAddress address_;
    std::string secret_;
    ProxyContext& context_;
    DelayTester& delayTester_;
    FaultSwitches faults_;
    FaultActions faultActions_;
    bool silent_ = false;
    tcp::acceptor acceptor_;
    asio::steady_timer delayTimer_;
    std::shared_ptr<OpenSockets> open_ = std::make_shared<OpenSockets>();
};

} // namespace solvane::engine
