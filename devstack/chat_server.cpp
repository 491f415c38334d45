/*
 * Serves the chat's HTTP requests and its WebSocket at /cable on the same listeners, with or
 * without TLS. Each accepted connection goes through serveOne into serve, which answers requests
 * through ChatService until an upgrade turns the connection into a WsSocket. The connection's
 * coroutine owns that socket, while sockets_ holds weak references that broadcast, pingLoop and
 * dropSockets walk. Nothing here takes a lock, so the shared lists and queues depend on handlers
 * not running in parallel.
 */
#include "devstack/chat_server.h"

#include "devstack/account_service.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <limits>

namespace solvane::devstack {
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using Json = ChatService::Json;

// Hides the stream type, so plain and TLS connections can share one list and one broadcast path.
class ChatServer::Socket {
public:
    virtual ~Socket() = default;
    virtual void send(std::string text) = 0;
    virtual void close() = 0;

    // Subscriptions of this connection: pubsub token → identifier text.
    std::vector<std::pair<std::string, std::string>> subscriptions;
};

namespace {

// Must be created through make_shared: send calls shared_from_this so that a running write keeps
// the object alive.
template <class Stream>
class WsSocket : public ChatServer::Socket, public std::enable_shared_from_this<WsSocket<Stream>> {
public:
    WsSocket(asio::io_context& io, std::shared_ptr<Stream> stream)
        : io_(io), stream_(std::move(stream)), ws_(*stream_) {}

    websocket::stream<Stream&>& ws() { return ws_; }

    // Beast allows one write at a time on a stream, so texts are queued and writing_ admits a
    // single drain. Three sends in a row start one drain, which writes them in order.
    void send(std::string text) override {
        outbox_.push_back(std::move(text));
        if (!writing_) {
            writing_ = true;
            asio::co_spawn(io_, drain(this->shared_from_this()), asio::detached);
        }
    }

    // Closes the TCP socket directly, with no WebSocket close frame. The read pending in serve
    // then fails, which ends that coroutine and releases the socket.
    void close() override {
        boost::system::error_code ec;
        beast::get_lowest_layer(*stream_).close(ec);
    }

private:
    // Static with a shared pointer parameter, so the coroutine frame itself owns the object across
    // suspensions.
    static awaitable<void> drain(std::shared_ptr<WsSocket> self) {
        while (!self->outbox_.empty()) {
            // Moved into a local because async_write refers to the bytes until it completes, while
            // send may change the queue in the meantime.
            const std::string text = std::move(self->outbox_.front());
            self->outbox_.pop_front();
            boost::system::error_code ec;
            self->ws_.text(true);
            co_await self->ws_.async_write(asio::buffer(text), asio::redirect_error(use_awaitable, ec));
            if (ec) {
                self->outbox_.clear();
                break;
            }
        }
        // No suspension lies between the last empty check and this line, so a newly queued text is
        // either seen by the loop or starts another drain.
        self->writing_ = false;
    }

    asio::io_context& io_;
    // Declared before ws_, which refers to the pointed-to stream: it must be initialised first and
    // destroyed last.
    std::shared_ptr<Stream> stream_;
    websocket::stream<Stream&> ws_;
    std::deque<std::string> outbox_;
    bool writing_ = false;
};

// Header names are lowercased since HTTP ignores their case; if a field is repeated, the last
// value stays.
HttpRequest toRequest(const http::request<http::string_body>& in) {
    HttpRequest out;
    out.method = std::string(in.method_string());
    out.target = std::string(in.target());
    for (const auto& field : in) {
        std::string name(field.name_string());
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.headers[name] = std::string(field.value());
    }
    out.authority = out.header("host");
    out.body = in.body();
    return out;
}

// Leaves TLS 1.2 and newer. A missing or unreadable certificate or key file throws, and the
// exception comes out of start().
std::shared_ptr<ssl::context> tlsContext(const Identity& identity) {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    ctx->use_certificate_chain_file(identity.certFile.string());
    ctx->use_private_key_file(identity.keyFile.string(), ssl::context::pem);
    return ctx;
}

} // namespace

ChatServer::ChatServer(asio::io_context& io, std::vector<Endpoint> endpoints, ChatService& service,
                       std::chrono::seconds pingInterval)
    : io_(io), endpoints_(std::move(endpoints)), service_(service), pingInterval_(pingInterval) {}

ChatServer::~ChatServer() {
    stop();
}

void ChatServer::start() {
    for (const auto& endpoint : endpoints_) {
        auto acceptor = listenOn(io_, endpoint.ip, endpoint.port);
        acceptors_.push_back(acceptor);
        auto tls = endpoint.tls ? tlsContext(*endpoint.tls) : nullptr;
        asio::co_spawn(
            io_, acceptEach(acceptor, [this, tls](tcp::socket socket) { serveOne(std::move(socket), tls); }),
            asio::detached);
    }
    pingTimer_ = std::make_shared<asio::steady_timer>(io_);
    asio::co_spawn(io_, pingLoop(), asio::detached);
}

// Closing an acceptor ends its acceptEach loop, and cancelling the timer wakes pingLoop so that it
// can return. The destructor calls this again after an explicit stop, which then finds nothing
// left to close.
void ChatServer::stop() {
    for (auto& acceptor : acceptors_) {
        boost::system::error_code ec;
        acceptor->close(ec);
    }
    acceptors_.clear();
    if (pingTimer_)
        pingTimer_->cancel();
    pingTimer_.reset();
    dropSockets();
}

// Expired entries go first so that they don't use up the count: with one expired, three live and a
// count of 2, the two oldest live sockets close and one stays. Without a count all are closed.
void ChatServer::dropSockets(std::optional<long long> count) {
    sockets_.remove_if([](const std::weak_ptr<Socket>& w) { return w.expired(); });
    long long left = count.value_or(std::numeric_limits<long long>::max());
    while (!sockets_.empty() && left-- > 0) {
        if (auto socket = sockets_.front().lock())
            socket->close();
        sockets_.pop_front();
    }
}

// An empty token addresses every subscription. The identifier goes back exactly as the client sent
// it, and a socket with several matching subscriptions gets one message for each.
void ChatServer::broadcast(const std::string& pubsubToken, const std::string& event, const Json& data) {
    for (auto& weak : sockets_) {
        const auto socket = weak.lock();
        if (!socket)
            continue;
        for (const auto& [token, identifier] : socket->subscriptions)
            if (pubsubToken.empty() || token == pubsubToken)
                socket->send(
                    Json{{"identifier", identifier}, {"message", Json{{"event", event}, {"data", data}}}}
                        .dump());
    }
}

awaitable<void> ChatServer::pingLoop() {
    // Keeps the timer alive for this coroutine after stop() resets the member.
    const auto timer = pingTimer_;
    for (;;) {
        timer->expires_after(pingInterval_);
        boost::system::error_code ec;
        co_await timer->async_wait(asio::redirect_error(use_awaitable, ec));
        // A cancel that comes after the wait has already expired leaves ec clear; the pointer
        // comparison catches that case, and also a timer replaced by a later start().
        if (ec || timer != pingTimer_)
            co_return;
        // Muting skips the ping but keeps the loop, so pings resume at the next interval once it
        // is lifted.
        if (service_.pingsMuted())
            continue;
        const std::string ping = Json{{"type", "ping"}, {"message", unixMillisNow() / 1000}}.dump();
        sockets_.remove_if([](const std::weak_ptr<Socket>& w) { return w.expired(); });
        for (auto& weak : sockets_)
            if (auto socket = weak.lock())
                socket->send(ping);
    }
}

void ChatServer::onSocketText(Socket& socket, const std::string& text) {
    service_.recordSocketText(text);
    // With exceptions off, bad JSON gives a discarded value that fails is_object, so a malformed
    // frame is recorded and then ignored.
    const Json command = Json::parse(text, nullptr, false);
    if (!command.is_object() || !command.contains("identifier") || !command["identifier"].is_string())
        return;
    const std::string identifierText = command["identifier"].get<std::string>();
    // The identifier is JSON text inside JSON and needs a second parse. The original text is kept
    // for replies, as dumping it again could change its spelling.
    const Json identifier = Json::parse(identifierText, nullptr, false);
    if (!identifier.is_object() || !identifier.contains("pubsub_token") ||
        !identifier["pubsub_token"].is_string())
        return;
    const std::string token = identifier["pubsub_token"].get<std::string>();
    if (command.value("command", "") == "subscribe" && service_.knownPubsubToken(token)) {
        socket.subscriptions.emplace_back(token, identifierText);
        socket.send(Json{{"identifier", identifierText}, {"type", "confirm_subscription"}}.dump());
        return;
    }
    // ActionCable carries a command's data as JSON text; an object is taken as well.
    Json data = command.value("data", Json());
    if (data.is_string())
        data = Json::parse(data.get<std::string>(), nullptr, false);
    if (command.value("command", "") == "message" && data.is_object() &&
        data.value("action", "") == "update_presence" && service_.knownPubsubToken(token))
        broadcast(token, "presence.update", service_.presenceData());
}

// The handshake runs in a coroutine of its own, so a slow client does not hold up the accept loop.
// When it fails, the connection is simply dropped.
void ChatServer::serveOne(tcp::socket socket, std::shared_ptr<ssl::context> tls) {
    if (!tls) {
        asio::co_spawn(io_, serve(std::make_shared<tcp::socket>(std::move(socket))), asio::detached);
        return;
    }
    auto stream = std::make_shared<ssl::stream<tcp::socket>>(std::move(socket), *tls);
    asio::co_spawn(
        io_,
        [this, stream, tls]() -> awaitable<void> {
            boost::system::error_code ec;
            co_await stream->async_handshake(ssl::stream_base::server,
                                             asio::redirect_error(use_awaitable, ec));
            if (!ec)
                co_await serve(stream);
        },
        asio::detached);
}

template <class Stream> awaitable<void> ChatServer::serve(std::shared_ptr<Stream> stream) {
    // Lives outside the loop because a read may already take in the start of the next request.
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        // 1 << 20 is 1048576 bytes; a larger body makes the read fail and ends the connection
        // without an answer.
        parser.body_limit(1 << 20);
        boost::system::error_code ec;
        co_await http::async_read(*stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
        if (ec)
            co_return;
        auto request = parser.release();
        if (websocket::is_upgrade(request)) {
            // The whole target is compared, so even "/cable?x=1" is closed without a reply.
            if (request.target() != "/cable")
                co_return;
            if (service_.socketsRefused()) {
                http::response<http::string_body> refused{http::status::service_unavailable,
                                                          request.version()};
                refused.keep_alive(false);
                refused.prepare_payload();
                co_await http::async_write(*stream, refused, asio::redirect_error(use_awaitable, ec));
                co_return;
            }
            auto socket = std::make_shared<WsSocket<Stream>>(io_, stream);
            co_await socket->ws().async_accept(request, asio::redirect_error(use_awaitable, ec));
            if (ec)
                co_return;
            // Stored as a weak reference: when this coroutine returns, the entry expires. Nothing
            // suspends before the next line, so the welcome is queued ahead of any ping or
            // broadcast.
            sockets_.push_back(socket);
            socket->send(Json{{"type", "welcome"}}.dump());
            beast::flat_buffer frames;
            for (;;) {
                // async_read appends to the buffer, so without this each text would still contain
                // the earlier ones.
                frames.clear();
                co_await socket->ws().async_read(frames, asio::redirect_error(use_awaitable, ec));
                if (ec)
                    co_return;
                onSocketText(*socket, beast::buffers_to_string(frames.data()));
            }
        }
        const HttpRequest incoming = toRequest(request);
        // The request takes effect before the delay; only the answer is held back, and the timer
        // wait leaves other connections running.
        const HttpResponse answer = service_.handle(incoming);
        if (const auto delay = service_.answerDelay(incoming.path()); delay.count() > 0) {
            asio::steady_timer hold(io_, delay);
            co_await hold.async_wait(asio::redirect_error(use_awaitable, ec));
        }
        http::response<http::string_body> response{static_cast<http::status>(answer.status),
                                                   request.version()};
        response.reason(reasonPhrase(answer.status));
        for (const auto& [name, value] : answer.headers)
            response.set(name, value);
        response.body() = answer.body;
        response.keep_alive(request.keep_alive());
        // Has to follow the body and the copied headers, since it sets the length fields from the
        // final body.
        response.prepare_payload();
        co_await http::async_write(*stream, response, asio::redirect_error(use_awaitable, ec));
        if (ec || !request.keep_alive())
            co_return;
    }
}

} // namespace solvane::devstack
