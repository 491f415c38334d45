/*
 * Accepts local proxy clients and connects each one to its target. The accept loop gives every
 * accepted client a coroutine of its own, which looks at the first byte to tell SOCKS5 from HTTP.
 * Either handler reads the target, dials it through the router's entry outbound, and then moves
 * both streams into a RelaySession. One buffer follows the client through these steps, so bytes
 * that arrive early are passed on to the session rather than lost. listen() has to succeed before
 * startAccepting(), and close() ends the loop without touching clients already accepted.
 */
#include "mixed_inbound.h"

#include "deadline.h"
#include "relay_session.h"
#include "url_parts.h"

#include <array>

namespace solvane::engine {

namespace {

constexpr auto kHandshakeLimit = std::chrono::seconds(30);
constexpr auto kDialLimit = std::chrono::seconds(15);

// Makes sure `buffer` holds at least `size` bytes, reading more from the client as needed.
awaitable<void> fill(tcp::socket& client, beast::flat_buffer& buffer, std::size_t size) {
    // A read may bring more than was asked for; the surplus stays in the buffer for the next step.
    // If the client closes first, the read throws and serveClient ends the connection.
    while (buffer.size() < size) {
        const auto n = co_await client.async_read_some(buffer.prepare(4096), use_awaitable);
        buffer.commit(n);
    }
}

// Does no bounds check: callers must have filled the buffer past the index. Indexes count from the
// first byte not yet consumed, so they shift after each consume().
std::uint8_t byteAt(const beast::flat_buffer& buffer, std::size_t index) {
    return static_cast<const std::uint8_t*>(buffer.data().data())[index];
}

// Empties the buffer of what the client sent beyond the handshake, which already belongs to the
// relayed stream.
std::string takeAll(beast::flat_buffer& buffer) {
    std::string bytes(static_cast<const char*>(buffer.data().data()), buffer.size());
    buffer.consume(buffer.size());
    return bytes;
}

ConnectionInfo describe(const tcp::socket& client, std::string inboundType, std::string host,
                        std::uint16_t port) {
    ConnectionInfo info;
    info.inboundType = std::move(inboundType);
    info.host = std::move(host);
    info.port = port;
    boost::system::error_code ec;
    // The client may have disconnected by now. The error code keeps that from throwing, and the
    // source fields then keep their defaults.
    const auto remote = client.remote_endpoint(ec);
    if (!ec) {
        info.sourceIp = remote.address().to_string();
        info.sourcePort = remote.port();
    }
    return info;
}

// Dials the target through the entry outbound; on success the caller gets the stream and the chain.
awaitable<UpstreamStream> dialTarget(ProxyContext& context, const std::string& host, std::uint16_t port,
                                     std::vector<std::string>& chain) {
    const auto& outbound = context.router.resolve(context.router.entryTag(), &chain);
    co_return co_await context.dialer.dial(outbound, host, port, kDialLimit);
}

awaitable<void> serveSocks(tcp::socket& client, beast::flat_buffer& buffer, ProxyContext& context) {
    // serveClient has already found the 5 in byte 0. A greeting of 5, 1, 0 gives a method count of
    // 1, so 3 bytes are awaited and consumed, and method 0, no authentication, is found.
    co_await fill(client, buffer, 2);
    const std::size_t methodCount = byteAt(buffer, 1);
    co_await fill(client, buffer, 2 + methodCount);
    bool noAuth = false;
    for (std::size_t i = 0; i < methodCount; ++i)
        noAuth = noAuth || byteAt(buffer, 2 + i) == 0;
    buffer.consume(2 + methodCount);
    if (!noAuth) {
        const std::array<std::uint8_t, 2> refuse{5, 0xff};
        co_await asio::async_write(client, asio::buffer(refuse), use_awaitable);
        co_return;
    }
    const std::array<std::uint8_t, 2> accept{5, 0};
    co_await asio::async_write(client, asio::buffer(accept), use_awaitable);

    // The address and port in the answer are zero in the IPv4 form, whatever address type the
    // client used. The array lives in the coroutine frame, so it stays valid until the write
    // finishes.
    auto reply = [&client](std::uint8_t code) -> awaitable<void> {
        const std::array<std::uint8_t, 10> answer{5, code, 0, 1, 0, 0, 0, 0, 0, 0};
        co_await asio::async_write(client, asio::buffer(answer), use_awaitable);
    };

    co_await fill(client, buffer, 4);
    const auto version = byteAt(buffer, 0);
    const auto command = byteAt(buffer, 1);
    const auto addressType = byteAt(buffer, 3);
    if (version != 5)
        co_return;
    std::string host;
    std::size_t headLength = 0;
    if (addressType == 1) {
        // Four fixed bytes, the address and two port bytes. The port is later taken from the end
        // of this length, which works for all three address types.
        headLength = 4 + 4 + 2;
        co_await fill(client, buffer, headLength);
        asio::ip::address_v4::bytes_type bytes;
        for (std::size_t i = 0; i < 4; ++i)
            bytes[i] = byteAt(buffer, 4 + i);
        host = asio::ip::address_v4(bytes).to_string();
    } else if (addressType == 4) {
        headLength = 4 + 16 + 2;
        co_await fill(client, buffer, headLength);
        asio::ip::address_v6::bytes_type bytes;
        for (std::size_t i = 0; i < 16; ++i)
            bytes[i] = byteAt(buffer, 4 + i);
        host = asio::ip::address_v6(bytes).to_string();
    } else if (addressType == 3) {
        co_await fill(client, buffer, 5);
        const std::size_t length = byteAt(buffer, 4);
        // The name follows its length byte. For "example.com" the length is 11 and the head 5 + 11
        // + 2 = 18 bytes, with the port in bytes 16 and 17.
        headLength = 5 + length + 2;
        co_await fill(client, buffer, headLength);
        host.assign(static_cast<const char*>(buffer.data().data()) + 5, length);
    } else {
        co_await reply(8); // address type not supported
        co_return;
    }
    // The high byte comes first: 1 and 187 give 1 * 256 + 187 = 443.
    const auto port =
        static_cast<std::uint16_t>(byteAt(buffer, headLength - 2) << 8 | byteAt(buffer, headLength - 1));
    // The whole request is consumed before the command is judged; what remains in the buffer is
    // data for the target.
    buffer.consume(headLength);
    if (command != 1) {
        co_await reply(7); // command not supported
        co_return;
    }
    if (host.empty() || port == 0) {
        co_await reply(1);
        co_return;
    }

    std::vector<std::string> chain;
    std::optional<UpstreamStream> upstream;
    // co_await is not allowed inside a catch block, so the code is stored here and the reply is
    // sent afterwards. Errors other than DialError pass through to serveClient, which closes the
    // connection without a reply.
    std::uint8_t failure = 0;
    try {
        upstream.emplace(co_await dialTarget(context, host, port, chain));
    } catch (const DialError& error) {
        failure = error.kind() == DialError::Kind::Unsupported ? 2 : 5;
    }
    if (!upstream) {
        co_await reply(failure);
        co_return;
    }
    // Has to be written before the session starts, or data from the target could reach the client
    // ahead of the reply.
    co_await reply(0);
    // Called while the socket is still here, since the move into the session would leave no remote
    // address to read.
    auto info = describe(client, "SOCKS5", host, port);
    info.chains = chain;
    auto session =
        std::make_shared<RelaySession>(std::move(client), std::move(*upstream), context, std::move(info));
    session->start(takeAll(buffer));
}

// Content-Length counts the added line break: a text of 23 characters is announced as 24. The
// response string stays in the coroutine frame until it is written.
awaitable<void> answerHttp(tcp::socket& client, const std::string& status, const std::string& text) {
    const std::string body = text + "\n";
    const std::string response = "HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=utf-8\r\n" +
                                 "Content-Length: " + std::to_string(body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + body;
    co_await asio::async_write(client, asio::buffer(response), use_awaitable);
}

awaitable<void> serveHttp(tcp::socket& client, beast::flat_buffer& buffer, ProxyContext& context) {
    // The empty body type serves because only the header is parsed here. Body bytes read along
    // with it stay in the buffer and are forwarded later.
    http::request_parser<http::empty_body> parser;
    parser.header_limit(64 * 1024);
    boost::system::error_code ec;
    co_await http::async_read_header(client, buffer, parser, asio::redirect_error(use_awaitable, ec));
    if (ec) {
        // Errors of the HTTP parser's own category get an answer; socket errors just end the
        // connection.
        if (ec.category() == http::make_error_code(http::error::bad_target).category())
            co_await answerHttp(client, "400 Bad Request", "malformed proxy request");
        co_return;
    }
    const auto& request = parser.get();
    const bool isConnect = request.method() == http::verb::connect;

    std::string host;
    std::uint16_t port = 0;
    std::string target;
    if (isConnect) {
        // The scheme is added so that the URL parser can split "example.com:443". Asking for no
        // slash in the original text also refuses "example.com:443/", which the parsed target
        // alone would not reveal.
        auto parts = parseHttpUrl("http://" + std::string(request.target()));
        if (!parts || parts->target != "/" || std::string(request.target()).find('/') != std::string::npos) {
            co_await answerHttp(client, "400 Bad Request", "CONNECT needs host:port");
            co_return;
        }
        host = parts->host;
        port = parts->port;
    } else {
        auto parts = parseHttpUrl(std::string(request.target()));
        // Only plain http targets are taken in this form; a client reaches a TLS site through
        // CONNECT.
        if (!parts || parts->tls) {
            co_await answerHttp(client, "400 Bad Request",
                                "a proxy request needs an absolute http:// address");
            co_return;
        }
        host = parts->host;
        port = parts->port;
        target = parts->target;
    }

    std::vector<std::string> chain;
    std::optional<UpstreamStream> upstream;
    std::string failure;
    bool timedOut = false;
    try {
        upstream.emplace(co_await dialTarget(context, host, port, chain));
    } catch (const DialError& error) {
        failure = error.what();
        timedOut = error.kind() == DialError::Kind::TimedOut;
    }
    // The dial error was kept as text and a flag because the answer needs co_await, which a catch
    // block does not permit.
    if (!upstream) {
        co_await answerHttp(client, timedOut ? "504 Gateway Timeout" : "502 Bad Gateway", failure);
        co_return;
    }

    std::string firstBytes;
    if (isConnect) {
        const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
        co_await asio::async_write(client, asio::buffer(established), use_awaitable);
    } else {
        // Forward the request in origin form; one request per connection.
        firstBytes = std::string(request.method_string()) + " " + target + " HTTP/" +
                     std::to_string(request.version() / 10) + "." + std::to_string(request.version() % 10) +
                     "\r\n";
        // The skipped fields concern the link between client and proxy, and the proxy credentials
        // must not reach the target. Only this first header is rewritten and later bytes are
        // relayed as they are, hence the "Connection: close" added below.
        for (const auto& field : request) {
            const auto name = field.name();
            if (name == http::field::connection || name == http::field::proxy_connection ||
                name == http::field::proxy_authorization || name == http::field::keep_alive)
                continue;
            firstBytes += std::string(field.name_string()) + ": " + std::string(field.value()) + "\r\n";
        }
        firstBytes += "Connection: close\r\n\r\n";
    }
    // The parser has consumed the header, so this adds the start of the request body, or for
    // CONNECT whatever the client sent ahead of the answer.
    firstBytes += takeAll(buffer);
    auto info = describe(client, isConnect ? "HTTP Connect" : "HTTP", host, port);
    info.chains = chain;
    auto session =
        std::make_shared<RelaySession>(std::move(client), std::move(*upstream), context, std::move(info));
    session->start(std::move(firstBytes));
}

awaitable<void> serveClient(tcp::socket client, std::string type, ProxyContext& context) {
    // Copied before a handler moves the socket away into a session.
    auto executor = client.get_executor();
    beast::flat_buffer buffer;
    try {
        // Until the tunnel is set up the client gets a bounded time; the relay itself has no limit.
        Deadline deadline(executor, kHandshakeLimit + kDialLimit, [&client] {
            // Runs 30 + 15 = 45 seconds after the client was taken on. Closing the socket makes a
            // pending read or write fail, and the exception unwinds into the catch below.
            boost::system::error_code ignored;
            client.close(ignored);
        });
        const auto n = co_await client.async_read_some(buffer.prepare(4096), use_awaitable);
        buffer.commit(n);
        // A successful read brings at least one byte. A 5 means SOCKS5, and anything else is
        // treated as HTTP. "mixed" takes both, while a client of the wrong kind, such as a 5 on an
        // "http" inbound, is closed without an answer.
        const bool socks = byteAt(buffer, 0) == 5;
        if (socks && type != "http")
            co_await serveSocks(client, buffer, context);
        else if (!socks && type != "socks")
            co_await serveHttp(client, buffer, context);
    } catch (const std::exception&) {
        // The client went away or sent garbage; its socket closes with this frame.
    }
}

} // namespace

MixedInbound::MixedInbound(const Executor& executor, Inbound inbound, ProxyContext& context)
    : inbound_(std::move(inbound)), context_(context), acceptor_(executor) {}

void MixedInbound::listen() {
    const tcp::endpoint endpoint(asio::ip::make_address(inbound_.listen), inbound_.listenPort);
    try {
        acceptor_.open(endpoint.protocol());
#if !defined(_WIN32)
        // Lets the port be bound again while old connections linger after a restart. On Windows
        // the same option would allow sharing a port that another socket is using, so it is left
        // out there.
        acceptor_.set_option(tcp::acceptor::reuse_address(true));
#endif
        acceptor_.bind(endpoint);
        acceptor_.listen(asio::socket_base::max_listen_connections);
    } catch (const boost::system::system_error& error) {
        // Releases the half-opened acceptor, so that a later listen() can open it again.
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        throw std::runtime_error("inbound " + inbound_.type + " cannot listen on " +
                                 joinHostPort(inbound_.listen, inbound_.listenPort) + ": " +
                                 error.code().message());
    }
}

void MixedInbound::startAccepting() {
    // The coroutine uses this object's members, so the object must outlive it. Started before the
    // service thread exists, it accepts nothing until the I/O context runs.
    asio::co_spawn(acceptor_.get_executor(), acceptLoop(), asio::detached);
}

void MixedInbound::close() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
}

awaitable<void> MixedInbound::acceptLoop() {
    for (;;) {
        boost::system::error_code ec;
        auto client = co_await acceptor_.async_accept(asio::redirect_error(use_awaitable, ec));
        // An accept may have completed just before close(), with no error set. The is_open() check
        // catches that case, and the new client is dropped.
        if (ec == asio::error::operation_aborted || !acceptor_.is_open())
            co_return;
        // A single failed accept, for example a client that gave up early, does not end the
        // listener.
        if (ec)
            continue;
        asio::co_spawn(acceptor_.get_executor(), serveClient(std::move(client), inbound_.type, context_),
                       asio::detached);
    }
}

} // namespace solvane::engine
