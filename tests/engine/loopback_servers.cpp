/*
 * Runs small loopback servers for tests, each with its own io_context and thread. The accept loop
 * starts a separate coroutine per connection and passes the socket to the derived class's serve,
 * which answers HTTP, relays SOCKS5 or stays silent. Serving code runs on the server's thread
 * while tests query it from theirs, which is why the SOCKS5 connect counts sit behind a mutex.
 * Derived destructors stop the thread before their own members go away.
 */
#include "loopback_servers.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <string>

namespace solvane::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::use_awaitable;
using tcp = asio::ip::tcp;

ServerThread::ServerThread() : acceptor_(io_) {}

ServerThread::~ServerThread() {
    end();
}

// Stopping abandons pending operations instead of waiting for clients to finish. The joinable
// check lets the derived and the base destructor both call this, and covers a server that never
// began. It must run on a thread other than the server's own, since it joins that one.
void ServerThread::end() {
    io_.stop();
    if (thread_.joinable())
        thread_.join();
}

void ServerThread::begin() {
    // Port 0 lets the system pick a free port, which is read back after binding.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    // The accept loop is queued before the thread starts, because run() returns at once when the
    // context has no work. Clients may connect even earlier, as the listening socket queues them.
    asio::co_spawn(io_, acceptLoop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
}

asio::awaitable<void> ServerThread::acceptLoop() {
    for (;;) {
        auto socket = co_await acceptor_.async_accept(use_awaitable);
        // The lambda takes its data as parameters because those are copied into the coroutine
        // frame; captures would die with the temporary lambda. An exception from serve, such as
        // the read error when a peer closes, ends that connection alone.
        asio::co_spawn(
            io_,
            [](ServerThread* self, tcp::socket s) -> asio::awaitable<void> {
                try {
                    co_await self->serve(std::move(s));
                } catch (const std::exception&) {
                }
            }(this, std::move(socket)),
            asio::detached);
    }
}

HttpTestServer::~HttpTestServer() {
    // The thread must be joined here, while this object's serve and members still exist; the base
    // destructor would be too late.
    end();
}

asio::awaitable<void> HttpTestServer::serve(tcp::socket socket) {
    // Kept across requests, since one read may already hold the start of the next request.
    boost::beast::flat_buffer buffer;
    for (;;) {
        http::request<http::string_body> request;
        co_await http::async_read(socket, buffer, request, use_awaitable);
        // Counted before the target is examined, so held requests are included.
        ++requests_;
        const std::string target(request.target());
        if (target == "/hold") {
            // Keeps the connection open without an answer, for an hour or until end() stops the
            // context.
            asio::steady_timer forever(socket.get_executor(), std::chrono::hours(1));
            co_await forever.async_wait(use_awaitable);
            co_return;
        }
        http::response<http::string_body> response{http::status::ok, request.version()};
        if (target == "/generate_204") {
            response.result(http::status::no_content);
        } else if (target.rfind("/bytes/", 0) == 0) {
            // The prefix is seven characters long, so "/bytes/1024" yields 1024 bytes of 'x'. A
            // target without a number makes stoul throw, which closes the connection unanswered.
            response.body().assign(std::stoul(target.substr(7)), 'x');
        } else {
            response.body() = "hello";
        }
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        co_await http::async_write(socket, response, use_awaitable);
        if (!request.keep_alive())
            co_return;
    }
}

Socks5TestServer::~Socks5TestServer() {
    end();
}

namespace {

// Copies one direction until a read or write fails, finishing each write before the next read. End
// of stream arrives as an exception and is passed on as a send shutdown, so the opposite direction
// can still drain. Shared ownership keeps both sockets alive until the last direction ends.
asio::awaitable<void> pipe(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
    std::array<char, 16384> chunk;
    try {
        for (;;) {
            const auto n = co_await from->async_read_some(asio::buffer(chunk), use_awaitable);
            co_await asio::async_write(*to, asio::buffer(chunk.data(), n), use_awaitable);
        }
    } catch (const std::exception&) {
        boost::system::error_code ignored;
        to->shutdown(tcp::socket::shutdown_send, ignored);
    }
}

} // namespace

asio::awaitable<void> Socks5TestServer::serve(tcp::socket socket) {
    std::array<std::uint8_t, 2> greeting{};
    co_await asio::async_read(socket, asio::buffer(greeting), use_awaitable);
    // The offered methods are read to clear them from the stream; the answer is method 0 whatever
    // they are.
    std::vector<std::uint8_t> methods(greeting[1]);
    co_await asio::async_read(socket, asio::buffer(methods), use_awaitable);
    const std::array<std::uint8_t, 2> choice{5, 0};
    co_await asio::async_write(socket, asio::buffer(choice), use_awaitable);
    std::array<std::uint8_t, 4> head{};
    co_await asio::async_read(socket, asio::buffer(head), use_awaitable);
    std::string host;
    if (head[3] == 1) {
        std::array<std::uint8_t, 4> ip{};
        co_await asio::async_read(socket, asio::buffer(ip), use_awaitable);
        host = asio::ip::address_v4(ip).to_string();
    } else if (head[3] == 3) {
        std::array<std::uint8_t, 1> length{};
        co_await asio::async_read(socket, asio::buffer(length), use_awaitable);
        host.resize(length[0]);
        co_await asio::async_read(socket, asio::buffer(host), use_awaitable);
    } else {
        co_return;
    }
    std::array<std::uint8_t, 2> portBytes{};
    co_await asio::async_read(socket, asio::buffer(portBytes), use_awaitable);
    // High byte first: 0x1F, 0x90 gives 8080.
    const auto port = static_cast<std::uint16_t>(portBytes[0] << 8 | portBytes[1]);
    {
        // Counts the attempt before resolving, so failed connects are included. The scope releases
        // the lock before the coroutine next suspends.
        std::lock_guard lock(mutex_);
        ++connects_[port];
    }
    tcp::socket target(socket.get_executor());
    boost::system::error_code ec;
    tcp::resolver resolver(socket.get_executor());
    // redirect_error stores failures in ec instead of throwing, so the client still gets a reply,
    // with code 5 for a failed lookup or connect.
    const auto endpoints =
        co_await resolver.async_resolve(host, std::to_string(port), asio::redirect_error(use_awaitable, ec));
    if (!ec)
        co_await asio::async_connect(target, endpoints, asio::redirect_error(use_awaitable, ec));
    std::array<std::uint8_t, 10> reply{5, static_cast<std::uint8_t>(ec ? 5 : 0), 0, 1, 0, 0, 0, 0, 0, 0};
    co_await asio::async_write(socket, asio::buffer(reply), use_awaitable);
    if (ec)
        co_return;
    auto client = std::make_shared<tcp::socket>(std::move(socket));
    auto upstream = std::make_shared<tcp::socket>(std::move(target));
    asio::co_spawn(client->get_executor(), pipe(client, upstream), asio::detached);
    co_await pipe(upstream, client);
}

int Socks5TestServer::connectsTo(std::uint16_t port) const {
    std::lock_guard lock(mutex_);
    const auto it = connects_.find(port);
    return it == connects_.end() ? 0 : it->second;
}

SilentServer::~SilentServer() {
    end();
}

asio::awaitable<void> SilentServer::serve(tcp::socket socket) {
    std::array<char, 4096> chunk;
    // Draining the input keeps a client's sends from stalling while it waits for an answer that is
    // not sent.
    for (;;)
        co_await socket.async_read_some(asio::buffer(chunk), use_awaitable);
}

std::uint16_t freePort() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // The acceptor closes on return, leaving the port for the caller to bind.
    return acceptor.local_endpoint().port();
}

} // namespace solvane::test
