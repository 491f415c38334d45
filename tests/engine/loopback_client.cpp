/*
 * Speaks the client side of SOCKS5, HTTP and WebSocket over loopback sockets. The steps are
 * coroutines that throw on I/O errors, so a failure surfaces where the caller awaits or runs them.
 * The two tunnel steps leave the socket placed at the first tunnelled byte, so a GET can follow on
 * the same socket, while a control request opens and drops its own connection.
 */
#include "loopback_client.h"

#include <boost/beast/http.hpp>

#include <array>
#include <cstdio>

namespace solvane::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::use_awaitable;

tcp::socket LoopbackClient::connect(std::uint16_t port) {
    tcp::socket socket(io_);
    // This connect blocks and throws on failure, outside the time limit of run(). The socket
    // belongs to io_, so later coroutine steps on it make progress only while run() drives that
    // context.
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    return socket;
}

awaitable<int> socks5Connect(tcp::socket& socket, std::string host, std::uint16_t port) {
    // Version 5, one method offered, and method 0, which means no authentication.
    const std::array<std::uint8_t, 3> greeting{5, 1, 0};
    co_await asio::async_write(socket, asio::buffer(greeting), use_awaitable);
    std::array<std::uint8_t, 2> choice{};
    co_await asio::async_read(socket, asio::buffer(choice), use_awaitable);
    if (choice[0] != 5 || choice[1] != 0)
        throw std::runtime_error("SOCKS5 greeting refused");
    std::string request{5, 1, 0, 3};
    // The name's length travels in a single byte, so host must not exceed 255 bytes.
    request.push_back(static_cast<char>(host.size()));
    request += host;
    // The port goes high byte first: 8080 is sent as 0x1F, 0x90.
    request.push_back(static_cast<char>(port >> 8));
    request.push_back(static_cast<char>(port & 0xff));
    co_await asio::async_write(socket, asio::buffer(request), use_awaitable);
    // Ten bytes is the reply size for an IPv4 bound address: four header bytes, four address bytes
    // and two port bytes.
    std::array<std::uint8_t, 10> reply{};
    co_await asio::async_read(socket, asio::buffer(reply), use_awaitable);
    co_return reply[1];
}

awaitable<int> httpConnect(tcp::socket& socket, std::string host, std::uint16_t port) {
    const auto authority = host + ":" + std::to_string(port);
    const std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
    co_await asio::async_write(socket, asio::buffer(request), use_awaitable);
    std::string head;
    char c = 0;
    // Reading one byte at a time stops exactly after the blank line. A larger read could swallow
    // the first tunnelled bytes, which the caller expects to find on the socket.
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        co_await asio::async_read(socket, asio::buffer(&c, 1), use_awaitable);
        head.push_back(c);
    }
    // In "HTTP/1.1 200 OK" the status code starts at offset 9 and is three digits long.
    co_return std::stoi(head.substr(9, 3));
}

awaitable<HttpAnswer> httpGet(tcp::socket& socket, std::string host, std::string target) {
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, host);
    request.keep_alive(false);
    co_await http::async_write(socket, request, use_awaitable);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Allows bodies up to 256 MiB; Beast's default limit would reject large downloads.
    parser.body_limit(256 * 1024 * 1024);
    co_await http::async_read(socket, buffer, parser, use_awaitable);
    co_return HttpAnswer{static_cast<int>(parser.get().result_int()), parser.get().body()};
}

awaitable<HttpAnswer> controlRequest(std::uint16_t port, std::string method, std::string target,
                                     std::string secret, std::string body) {
    tcp::socket socket(co_await asio::this_coro::executor);
    co_await socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), use_awaitable);
    http::request<http::string_body> request{http::string_to_verb(method), target, 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    if (!secret.empty())
        request.set(http::field::authorization, "Bearer " + secret);
    request.set(http::field::content_type, "application/json");
    request.body() = body;
    request.prepare_payload();
    co_await http::async_write(socket, request, use_awaitable);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    co_await http::async_read(socket, buffer, response, use_awaitable);
    co_return HttpAnswer{static_cast<int>(response.result_int()), response.body()};
}

awaitable<void> openTraffic(TrafficSocket& ws, std::uint16_t port, std::string secret) {
    co_await ws.next_layer().async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                           use_awaitable);
    // The decorator edits the upgrade request, so it must be installed before the handshake sends
    // it.
    ws.set_option(beast::websocket::stream_base::decorator([secret](beast::websocket::request_type& request) {
        request.set(http::field::authorization, "Bearer " + secret);
    }));
    co_await ws.async_handshake("127.0.0.1:" + std::to_string(port), "/traffic", use_awaitable);
}

awaitable<std::string> readText(TrafficSocket& ws) {
    beast::flat_buffer buffer;
    co_await ws.async_read(buffer, use_awaitable);
    co_return beast::buffers_to_string(buffer.data());
}

std::string percentEncode(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            // Holds the percent sign, two hex digits and the terminating null: a space becomes
            // %20.
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        }
    }
    return out;
}

} // namespace solvane::test
