#pragma once

// Client side of the stand-in core's tests: runs Asio coroutines on a private context with a time limit, plus
// the few protocol steps the tests need (SOCKS5, HTTP CONNECT, GET, control API calls, the traffic socket).

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdint>
#include <future>
#include <stdexcept>
#include <string>

namespace solvane::test {

using boost::asio::awaitable;
using tcp = boost::asio::ip::tcp;

struct HttpAnswer {
    int status = 0;
    std::string body;
};

class LoopbackClient {
public:
    boost::asio::io_context& io() { return io_; }

    // Runs `task` until it completes; throws when it fails or `limit` passes first.
    template <typename T> T run(awaitable<T> task, std::chrono::seconds limit = std::chrono::seconds(30)) {
        auto future = boost::asio::co_spawn(io_, std::move(task), boost::asio::use_future);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        io_.restart();
        while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero())
                throw std::runtime_error("client step did not finish in time");
            if (io_.run_one_for(left) == 0 && io_.stopped())
                io_.restart();
        }
        return future.get();
    }

    // A socket connected to 127.0.0.1:port.
    tcp::socket connect(std::uint16_t port);

private:
    boost::asio::io_context io_;
};

// SOCKS5 CONNECT without authentication; returns the server's reply code (0 is success).
awaitable<int> socks5Connect(tcp::socket& socket, std::string host, std::uint16_t port);
// HTTP CONNECT; returns the answer's status code.
awaitable<int> httpConnect(tcp::socket& socket, std::string host, std::uint16_t port);
// GET `target` with "Connection: close" (absolute when sent to a proxy) and reads the whole answer.
awaitable<HttpAnswer> httpGet(tcp::socket& socket, std::string host, std::string target);
// A control API request; `secret` empty sends no Authorization header.
awaitable<HttpAnswer> controlRequest(std::uint16_t port, std::string method, std::string target,
                                     std::string secret, std::string body = {});

using TrafficSocket = boost::beast::websocket::stream<tcp::socket>;
// Opens ws://127.0.0.1:port/traffic with the bearer secret.
awaitable<void> openTraffic(TrafficSocket& ws, std::uint16_t port, std::string secret);
awaitable<std::string> readText(TrafficSocket& ws);

// Percent-encodes every byte outside the unreserved set (for names in paths and query values).
std::string percentEncode(const std::string& text);

} // namespace solvane::test
