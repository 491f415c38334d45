/*
 * Opens a stream to a target through one outbound and returns it as an UpstreamStream. dial()
 * checks the outbound type, connects to the target itself or to the configured proxy server, then
 * runs the SOCKS5 or HTTP CONNECT exchange on that same connection. One Deadline spans all these
 * steps; its callback closes the socket, which makes the pending operation fail. The helpers throw
 * DialError when the upstream refuses or breaks the protocol and let Asio errors through, and
 * dial() turns both into a DialError that names the outbound.
 */
#include "outbound_dialer.h"

#include "deadline.h"
#include "tls_context.h"
#include "url_parts.h"

#include <array>
#include <openssl/evp.h>

namespace solvane::engine {

namespace {

// An IP literal is connected to directly, without a resolver. For a name, asio::async_connect
// tries the resolved endpoints in turn until one accepts, and throws only when none does.
awaitable<void> connectTcp(tcp::socket& socket, const std::string& host, std::uint16_t port) {
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (!ec) {
        co_await socket.async_connect(tcp::endpoint(address, port), use_awaitable);
        co_return;
    }
    tcp::resolver resolver(socket.get_executor());
    const auto endpoints = co_await resolver.async_resolve(host, std::to_string(port), use_awaitable);
    co_await asio::async_connect(socket, endpoints, use_awaitable);
}

std::string base64(const std::string& text) {
    // Base64 gives 4 characters for each started group of 3 bytes, and EVP_EncodeBlock also writes
    // a terminating NUL, hence the extra 1. For 5 input bytes this is 4 * 2 + 1 = 9.
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // The returned length leaves out the NUL, so this cuts it off: 9 becomes 8 for 5 input bytes.
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string socksReplyText(unsigned code) {
    switch (code) {
    case 1:
        return "general failure";
    case 2:
        return "connection not allowed by ruleset";
    case 3:
        return "network unreachable";
    case 4:
        return "host unreachable";
    case 5:
        return "connection refused";
    case 6:
        return "TTL expired";
    case 7:
        return "command not supported";
    case 8:
        return "address type not supported";
    default:
        return "reply code " + std::to_string(code);
    }
}

// Runs the SOCKS5 exchange in its fixed order: offered methods, optional login, CONNECT request,
// reply. It must consume the whole reply, because the next byte on the socket already belongs to
// the tunnel.
awaitable<void> socksHandshake(tcp::socket& socket, const Outbound& outbound, const std::string& host,
                               std::uint16_t port) {
    const bool withPassword = !outbound.username.empty();
    if (withPassword) {
        // Version 5, then two methods: 0 for no authentication and 2 for user name and password.
        // The upstream may still pick 0, in which case the credentials are never sent.
        const std::array<std::uint8_t, 4> greeting{5, 2, 0, 2};
        co_await asio::async_write(socket, asio::buffer(greeting), use_awaitable);
    } else {
        const std::array<std::uint8_t, 3> greeting{5, 1, 0};
        co_await asio::async_write(socket, asio::buffer(greeting), use_awaitable);
    }
    std::array<std::uint8_t, 2> choice{};
    co_await asio::async_read(socket, asio::buffer(choice), use_awaitable);
    if (choice[0] != 5)
        throw DialError(DialError::Kind::Failed, "upstream is not a SOCKS5 server");
    // A server that picks method 2 although it was not offered falls through to the last branch
    // and is refused, since 2 is not 0.
    if (choice[1] == 2 && withPassword) {
        // Each length travels in a single byte, so 256 would wrap to 0 and the upstream would
        // misread the rest of the message.
        if (outbound.username.size() > 255 || outbound.password.size() > 255)
            throw DialError(DialError::Kind::Failed, "SOCKS5 user name or password is too long");
        std::string auth;
        // The login message carries its own version number, 1, not the 5 of SOCKS.
        auth.push_back(1);
        auth.push_back(static_cast<char>(outbound.username.size()));
        auth += outbound.username;
        auth.push_back(static_cast<char>(outbound.password.size()));
        auth += outbound.password;
        co_await asio::async_write(socket, asio::buffer(auth), use_awaitable);
        std::array<std::uint8_t, 2> status{};
        co_await asio::async_read(socket, asio::buffer(status), use_awaitable);
        if (status[1] != 0)
            throw DialError(DialError::Kind::Failed, "SOCKS5 upstream refused the credentials");
    } else if (choice[1] != 0) {
        throw DialError(DialError::Kind::Failed, "SOCKS5 upstream accepts none of the offered methods");
    }

    // The braces build a string of three bytes, the zero included: version 5, command CONNECT,
    // reserved 0.
    std::string request{5, 1, 0};
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    // IP literals go out in binary form, as type 1 with 4 bytes or type 4 with 16. Anything else
    // is sent as a name, so the upstream resolves it and no local lookup takes place.
    if (!ec && address.is_v4()) {
        request.push_back(1);
        const auto bytes = address.to_v4().to_bytes();
        request.append(bytes.begin(), bytes.end());
    } else if (!ec) {
        request.push_back(4);
        const auto bytes = address.to_v6().to_bytes();
        request.append(bytes.begin(), bytes.end());
    } else {
        if (host.size() > 255)
            throw DialError(DialError::Kind::Failed, "host name is too long for SOCKS5");
        request.push_back(3);
        request.push_back(static_cast<char>(host.size()));
        request += host;
    }
    // The port goes high byte first: 443 is 0x01BB, sent as 1 and then 187.
    request.push_back(static_cast<char>(port >> 8));
    request.push_back(static_cast<char>(port & 0xff));
    co_await asio::async_write(socket, asio::buffer(request), use_awaitable);

    std::array<std::uint8_t, 4> head{};
    co_await asio::async_read(socket, asio::buffer(head), use_awaitable);
    if (head[0] != 5)
        throw DialError(DialError::Kind::Failed, "SOCKS5 upstream sent a malformed reply");
    if (head[1] != 0)
        throw DialError(DialError::Kind::Failed,
                        "SOCKS5 upstream could not connect: " + socksReplyText(head[1]));
    // The bound address in the reply is not used, but its size must be known to read past it. It
    // is 4 or 16 bytes, or a length byte and a name, followed by 2 bytes of port; a 9-character
    // name leaves 9 + 2 = 11 bytes after the length byte.
    std::size_t rest = 0;
    if (head[3] == 1) {
        rest = 4 + 2;
    } else if (head[3] == 4) {
        rest = 16 + 2;
    } else if (head[3] == 3) {
        std::array<std::uint8_t, 1> length{};
        co_await asio::async_read(socket, asio::buffer(length), use_awaitable);
        rest = length[0] + 2u;
    } else {
        throw DialError(DialError::Kind::Failed, "SOCKS5 upstream sent an unknown address type");
    }
    std::vector<std::uint8_t> bound(rest);
    co_await asio::async_read(socket, asio::buffer(bound), use_awaitable);
}

// A template because the same exchange runs over a bare TCP socket and over a TLS stream.
template <typename Stream>
awaitable<void> httpConnect(Stream& stream, const Outbound& outbound, const std::string& host,
                            std::uint16_t port) {
    const auto authority = joinHostPort(host, port);
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (!outbound.username.empty())
        request +=
            "Proxy-Authorization: Basic " + base64(outbound.username + ":" + outbound.password) + "\r\n";
    request += "\r\n";
    co_await asio::async_write(stream, asio::buffer(request), use_awaitable);

    // Read the answer's head byte by byte, so no byte of the tunnel that may follow is taken.
    std::string head;
    char c = 0;
    // The size test comes first because head.size() - 4 would wrap around on a shorter head.
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        // Bounds the memory used for an upstream that never sends the blank line.
        if (head.size() > 16 * 1024)
            throw DialError(DialError::Kind::Failed, "HTTP upstream sent an oversized answer to CONNECT");
        co_await asio::async_read(stream, asio::buffer(&c, 1), use_awaitable);
        head.push_back(c);
    }
    const auto lineEnd = head.find("\r\n");
    const auto statusLine = head.substr(0, lineEnd);
    const auto space = statusLine.find(' ');
    // At least three characters must follow the first space. In "HTTP/1.1 200 OK" the space is at
    // index 8, so the line needs 12 characters or more, which also makes the index below valid.
    if (statusLine.rfind("HTTP/1.", 0) != 0 || space == std::string::npos || statusLine.size() < space + 4)
        throw DialError(DialError::Kind::Failed, "HTTP upstream sent a malformed answer to CONNECT");
    // Any 2xx status opens the tunnel. For other answers the error text keeps the status and
    // reason, such as "407 Proxy Authentication Required".
    if (statusLine[space + 1] != '2')
        throw DialError(DialError::Kind::Failed,
                        "HTTP upstream refused CONNECT: " + statusLine.substr(space + 1));
}

} // namespace

// Expects an outbound that carries traffic itself, such as the one Router::resolve() returns; a
// selector or urltest group is refused as Unsupported. `outbound` is held by reference across
// every suspension, so it must stay alive until the coroutine ends.
awaitable<UpstreamStream> OutboundDialer::dial(const Outbound& outbound, std::string host, std::uint16_t port,
                                               std::chrono::milliseconds limit) {
    const std::string where = "outbound '" + outbound.tag + "'";
    if (outbound.type == "block")
        throw DialError(DialError::Kind::Unsupported, where + " blocks every connection");
    if (outbound.type != "direct" && outbound.type != "socks" && outbound.type != "http")
        throw DialError(DialError::Kind::Unsupported,
                        where + ": outbound type '" + outbound.type + "' is not supported by this core");

    auto executor = co_await asio::this_coro::executor;
    std::unique_ptr<tcp::socket> plain;
    std::unique_ptr<UpstreamStream::TlsSocket> tls;
    // Exactly one of `tls` and `plain` is set from here on, and the later code tells the two cases
    // apart by testing `tls`. TLS settings count only for an http outbound.
    if (outbound.type == "http" && outbound.tls.enabled) {
        tls = std::make_unique<UpstreamStream::TlsSocket>(executor, tlsContext_);
        // Without a configured server name, the upstream's own address is the name sent and
        // checked.
        prepareTlsClient(*tls, outbound.tls.serverName.empty() ? outbound.server : outbound.tls.serverName,
                         outbound.tls.insecure);
    } else {
        plain = std::make_unique<tcp::socket>(executor);
    }
    // Connecting and closing work on the TCP socket in both cases, so the TLS stream lends its
    // lower layer.
    tcp::socket& socket = tls ? tls->next_layer() : *plain;
    // Declared after the sockets, so it is destroyed before them and the reference held by its
    // callback does not outlive its target.
    Deadline deadline(executor, limit, [&socket] {
        boost::system::error_code ignored;
        socket.close(ignored);
    });

    try {
        if (outbound.type == "direct") {
            co_await connectTcp(socket, host, port);
        } else if (outbound.type == "socks") {
            // The TCP connection goes to the proxy server, while the target host and port travel
            // only inside the handshake.
            co_await connectTcp(socket, outbound.server, outbound.serverPort);
            co_await socksHandshake(socket, outbound, host, port);
        } else {
            co_await connectTcp(socket, outbound.server, outbound.serverPort);
            if (tls) {
                // TLS has to be up before CONNECT is written, because that request can carry the
                // credentials.
                co_await tls->async_handshake(asio::ssl::stream_base::client, use_awaitable);
                co_await httpConnect(*tls, outbound, host, port);
            } else {
                co_await httpConnect(socket, outbound, host, port);
            }
        }
    } catch (const DialError& error) {
        // Expiry is tested before the error itself: closing the socket makes the pending operation
        // fail with an error such as "operation aborted", which would hide the timeout.
        if (deadline.expired())
            throw DialError(DialError::Kind::TimedOut,
                            where + ": timed out reaching " + joinHostPort(host, port));
        // Keeps the kind chosen by the helper and only puts the outbound's tag in front of the
        // text.
        throw DialError(error.kind(), where + ": " + error.what());
    } catch (const boost::system::system_error& error) {
        if (deadline.expired())
            throw DialError(DialError::Kind::TimedOut,
                            where + ": timed out reaching " + joinHostPort(host, port));
        // Names the endpoint the socket was connecting to, which for a proxy outbound is the
        // upstream server and not the target.
        const std::string via = outbound.type == "direct"
                                    ? joinHostPort(host, port)
                                    : "upstream " + joinHostPort(outbound.server, outbound.serverPort);
        throw DialError(DialError::Kind::Failed,
                        where + ": cannot reach " + via + ": " + error.code().message());
    }
    if (tls)
        co_return UpstreamStream(std::move(tls));
    co_return UpstreamStream(std::move(plain));
}

} // namespace solvane::engine
