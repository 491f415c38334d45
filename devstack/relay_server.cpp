/*
 * Forwards client connections to loopback targets that the client names in a SOCKS5 handshake or
 * an HTTP CONNECT request. start launches the accept loop, and serveOne picks the protocol by
 * kind_ and gives each connection its own coroutine. That coroutine reads the request, looks up
 * the target with loopbackTarget, connects, answers and then relays both directions until done. A
 * malformed SOCKS request just ends the coroutine, which releases the socket. The server must
 * outlive its loop and sessions, as they use its members.
 */
#include "devstack/relay_server.h"

#include "devstack/http1_session.h"

#include <array>

namespace solvane::devstack {
namespace {

// Exactly `n` bytes from the socket; empty on failure or end of stream.
awaitable<std::string> readExactly(tcp::socket& socket, std::size_t n) {
    // Callers compare the size with what they asked for, because a failed read drops partial data
    // and returns an empty string. With n = 0 the result is empty on success too.
    std::string bytes(n, '\0');
    boost::system::error_code ec;
    co_await asio::async_read(socket, asio::buffer(bytes), asio::redirect_error(use_awaitable, ec));
    co_return ec ? std::string() : bytes;
}

} // namespace

RelayServer::RelayServer(asio::io_context& io, Kind kind, std::string ip, unsigned short port)
    : io_(io), kind_(kind), ip_(std::move(ip)), port_(port) {}

void RelayServer::start() {
    acceptor_ = listenOn(io_, ip_, port_);
    asio::co_spawn(io_, acceptEach(acceptor_, [this](tcp::socket socket) { serveOne(std::move(socket)); }),
                   asio::detached);
}

void RelayServer::stop() {
    if (acceptor_) {
        boost::system::error_code ec;
        acceptor_->close(ec);
    }
}

void RelayServer::serveOne(tcp::socket accepted) {
    // The coroutine holds its own copy of this pointer, which keeps the socket alive after
    // serveOne has returned.
    auto socket = std::make_shared<tcp::socket>(std::move(accepted));
    if (kind_ == Kind::Socks5)
        asio::co_spawn(io_, serveSocks(socket), asio::detached);
    else
        asio::co_spawn(io_, serveHttp(socket), asio::detached);
}

awaitable<void> RelayServer::serveSocks(std::shared_ptr<tcp::socket> client) {
    boost::system::error_code ec;
    // Greeting: VER NMETHODS METHODS...; only "no authentication" (0) is offered back.
    const std::string greeting = co_await readExactly(*client, 2);
    if (greeting.size() != 2 || greeting[0] != 5)
        co_return;
    // The count goes through unsigned char because char may be signed: 200 would otherwise turn
    // negative and then into a huge size. A failed read yields no methods and so leads to the
    // refusal below.
    const std::string methods = co_await readExactly(*client, static_cast<unsigned char>(greeting[1]));
    const bool noAuth = methods.find('\0') != std::string::npos;
    // 0xff tells the client that none of its methods is acceptable, after which the connection
    // ends.
    const char choice[2] = {5, static_cast<char>(noAuth ? 0x00 : 0xff)};
    co_await asio::async_write(*client, asio::buffer(choice), asio::redirect_error(use_awaitable, ec));
    if (ec || !noAuth)
        co_return;
    // Request: VER CMD RSV ATYP ADDR PORT.
    const std::string head = co_await readExactly(*client, 4);
    if (head.size() != 4 || head[0] != 5)
        co_return;
    std::string host;
    // The address type decides how many bytes follow: 4 for IPv4 (1), a length byte and that many
    // characters for a name (3), 16 for IPv6 (4). Reading the wrong number would misplace the
    // port.
    if (head[3] == 1) {
        const std::string a = co_await readExactly(*client, 4);
        if (a.size() != 4)
            co_return;
        host = asio::ip::address_v4({static_cast<unsigned char>(a[0]), static_cast<unsigned char>(a[1]),
                                     static_cast<unsigned char>(a[2]), static_cast<unsigned char>(a[3])})
                   .to_string();
    } else if (head[3] == 3) {
        const std::string length = co_await readExactly(*client, 1);
        if (length.size() != 1)
            co_return;
        host = co_await readExactly(*client, static_cast<unsigned char>(length[0]));
    } else if (head[3] == 4) {
        const std::string a = co_await readExactly(*client, 16);
        if (a.size() != 16)
            co_return;
        asio::ip::address_v6::bytes_type bytes{};
        std::copy(a.begin(), a.end(), bytes.begin());
        host = asio::ip::address_v6(bytes).to_string();
    } else {
        co_return;
    }
    const std::string portBytes = co_await readExactly(*client, 2);
    if (portBytes.size() != 2)
        co_return;
    // The port arrives high byte first: 0x1F 0x90 gives (0x1F << 8) | 0x90 = 8080.
    const auto port = static_cast<unsigned short>((static_cast<unsigned char>(portBytes[0]) << 8) |
                                                  static_cast<unsigned char>(portBytes[1]));
    const auto target = loopbackTarget(host, port);
    tcp::socket upstream(io_);
    char reply = 0x00;
    // The command is judged only after the whole request has been read, so an unsupported one
    // still gets a proper reply. The target check precedes the connect, so nothing outside
    // loopbackTarget's answer is dialled.
    if (head[1] != 1)
        reply = 0x07; // command not supported
    else if (!target)
        reply = 0x02; // not allowed by ruleset
    else {
        co_await upstream.async_connect(*target, asio::redirect_error(use_awaitable, ec));
        // Every connect error, a timeout included, is reported with this one code.
        if (ec)
            reply = 0x05; // connection refused
    }
    // The reply has 4 header bytes, then a bound address of type IPv4 (4 bytes) and a port (2
    // bytes), both sent as zeros.
    const char answer[10] = {5, reply, 0, 1, 0, 0, 0, 0, 0, 0};
    co_await asio::async_write(*client, asio::buffer(answer), asio::redirect_error(use_awaitable, ec));
    if (ec || reply != 0)
        co_return;
    co_await relayBoth(*client, upstream);
}

awaitable<void> RelayServer::serveHttp(std::shared_ptr<tcp::socket> client) {
    std::string buffer;
    auto request = co_await readHttp1Request(*client, buffer);
    if (!request)
        co_return;
    boost::system::error_code ec;
    if (request->method != "CONNECT") {
        const std::string answer =
            "HTTP/1.1 405 Method Not Allowed\r\ncontent-length: 0\r\nconnection: close\r\n\r\n";
        co_await asio::async_write(*client, asio::buffer(answer), asio::redirect_error(use_awaitable, ec));
        co_return;
    }
    // buffer holds what was read beyond the request head. It moves into the tunnel so that data
    // the client sent early still reaches the target.
    co_await serveConnect(*client, request->target, std::move(buffer));
}

} // namespace solvane::devstack
