/*
 * Serves the control API over HTTP, with a WebSocket for traffic figures. listen() opens the port
 * and startAccepting() runs the accept loop, or startAfter() does both after a delay; each
 * accepted socket then gets its own coroutine in serveConnection(). That coroutine reads requests
 * in turn, checks the secret and either passes them to handle() or gives the socket over to
 * serveTraffic(). Open sockets are listed in a shared set, through which close() and silence() end
 * connections whose coroutines are waiting. Requests for switching, delays and faults act on the
 * router, the delay tester and the supplied fault actions.
 */
#include "control_api.h"

#include "url_parts.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

namespace solvane::engine {

namespace {

namespace websocket = beast::websocket;
using nlohmann::json;

constexpr auto kDefaultDelayTimeout = std::chrono::milliseconds(5000);
// Time for an answer to leave before the fault it announced takes effect.
constexpr auto kFaultGrace = std::chrono::milliseconds(50);

// Keeps a socket listed among the open control connections while it lives.
class OpenSocketGuard {
public:
    // The set is held by shared pointer because the destructor still has to erase from it when a
    // coroutine ends late. The socket is stored by address and must not move while it is listed.
    OpenSocketGuard(std::shared_ptr<std::set<tcp::socket*>> set, tcp::socket* socket)
        : set_(std::move(set)), socket_(socket) {
        set_->insert(socket_);
    }
    ~OpenSocketGuard() { set_->erase(socket_); }
    // Lists `socket` instead (none when null).
    OpenSocketGuard(const OpenSocketGuard&) = delete;
    OpenSocketGuard& operator=(const OpenSocketGuard&) = delete;
    void move(tcp::socket* socket) {
        set_->erase(socket_);
        socket_ = socket;
        if (socket_)
            set_->insert(socket_);
    }

private:
    std::shared_ptr<std::set<tcp::socket*>> set_;
    tcp::socket* socket_;
};

// A null body gives an answer without content type or text. prepare_payload() comes last because
// it derives the length header from the finished body.
http::response<http::string_body> makeResponse(http::status status, const json* body,
                                               const http::request<http::string_body>& request) {
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::server, "solvane-engine");
    if (body) {
        response.set(http::field::content_type, "application/json");
        response.body() = body->dump();
    }
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    return response;
}

http::response<http::string_body> jsonAnswer(http::status status, const json& body,
                                             const http::request<http::string_body>& request) {
    return makeResponse(status, &body, request);
}

http::response<http::string_body> messageAnswer(http::status status, const std::string& message,
                                                const http::request<http::string_body>& request) {
    return jsonAnswer(status, json{{"message", message}}, request);
}

http::response<http::string_body> emptyAnswer(const http::request<http::string_body>& request) {
    return makeResponse(http::status::no_content, nullptr, request);
}

// Splits "/a/b%20c" into decoded segments; nullopt for a malformed escape.
std::optional<std::vector<std::string>> pathSegments(std::string_view path) {
    std::vector<std::string> segments;
    while (!path.empty()) {
        if (path.front() == '/') {
            path.remove_prefix(1);
            continue;
        }
        // The path is split before it is decoded, so an escaped slash stays inside its segment and
        // a tag may contain one. Empty segments vanish: "//a/b%20c/" gives "a" and "b c".
        const auto slash = path.find('/');
        auto decoded = percentDecode(path.substr(0, slash));
        if (!decoded)
            return std::nullopt;
        segments.push_back(std::move(*decoded));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    return segments;
}

// Pings and close frames are processed only while a read is pending, so this loop keeps one going
// and throws away what the client sends. When reading fails it closes the socket, which the writer
// in serveTraffic() notices at its next step.
awaitable<void> readUntilClosed(std::shared_ptr<websocket::stream<tcp::socket>> ws) {
    beast::flat_buffer buffer;
    try {
        for (;;) {
            co_await ws->async_read(buffer, use_awaitable);
            buffer.consume(buffer.size());
        }
    } catch (const std::exception&) {
        boost::system::error_code ignored;
        ws->next_layer().close(ignored);
    }
}

} // namespace

ControlApi::ControlApi(const Executor& executor, ControllerAddress address, std::string secret,
                       ProxyContext& context, DelayTester& delayTester, FaultSwitches faults,
                       FaultActions faultActions)
    : address_(std::move(address)), secret_(std::move(secret)), context_(context), delayTester_(delayTester),
      faults_(faults), faultActions_(std::move(faultActions)), acceptor_(executor), delayTimer_(executor) {}

void ControlApi::listen() {
    // The host has to be a numeric address; make_address throws for a name, before the acceptor is
    // touched.
    const tcp::endpoint endpoint(asio::ip::make_address(address_.host), address_.port);
    try {
        acceptor_.open(endpoint.protocol());
#if !defined(_WIN32)
        // Lets a restarted service bind again while old connections linger in TIME_WAIT. On
        // Windows the same option would let two processes share the port, so it is left out there.
        acceptor_.set_option(tcp::acceptor::reuse_address(true));
#endif
        acceptor_.bind(endpoint);
        acceptor_.listen(asio::socket_base::max_listen_connections);
    } catch (const boost::system::system_error& error) {
        // The acceptor may already be open when bind or listen fails. Closing it leaves it ready
        // for another listen().
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        throw std::runtime_error("control API cannot listen on " +
                                 joinHostPort(address_.host, address_.port) + ": " + error.code().message());
    }
}

// Needs a successful listen() first; on an acceptor that is not open the loop ends at its first
// accept.
void ControlApi::startAccepting() {
    asio::co_spawn(acceptor_.get_executor(), acceptLoop(), asio::detached);
}

void ControlApi::startAfter(std::chrono::milliseconds delay) {
    asio::co_spawn(acceptor_.get_executor(), delayedStart(delay), asio::detached);
}

awaitable<void> ControlApi::delayedStart(std::chrono::milliseconds delay) {
    delayTimer_.expires_after(delay);
    boost::system::error_code ec;
    co_await delayTimer_.async_wait(asio::redirect_error(use_awaitable, ec));
    // close() cancels the timer, and the coroutine then ends without having opened the port.
    if (ec)
        co_return;
    try {
        listen();
    } catch (const std::exception&) {
        // startAfter() returned long ago, so there is no caller left to tell; the port simply
        // stays closed.
        co_return;
    }
    co_await acceptLoop();
}

void ControlApi::close() {
    boost::system::error_code ignored;
    // The timer goes first so that a delayed start still waiting does not open the port
    // afterwards.
    delayTimer_.cancel();
    acceptor_.close(ignored);
    // The loop runs over a copy of the set, so guards that unlist their sockets cannot invalidate
    // it. Closing a socket makes its pending operation fail, and that failure ends the coroutine.
    for (auto* socket : std::set<tcp::socket*>(open_->sockets))
        socket->close(ignored);
}

void ControlApi::silence() {
    // Unlike close(), this leaves the acceptor open: new connections are still accepted and read,
    // but no request gets an answer. Connections that are already open, traffic sockets included,
    // are dropped.
    silent_ = true;
    boost::system::error_code ignored;
    for (auto* socket : std::set<tcp::socket*>(open_->sockets))
        socket->close(ignored);
}

void ControlApi::afterAnswer(std::function<void()> fault) {
    // The handler holds the timer's shared pointer, which keeps it alive until it fires; as a
    // plain local it would be destroyed on return and cancel the wait.
    auto timer = std::make_shared<asio::steady_timer>(acceptor_.get_executor(), kFaultGrace);
    timer->async_wait([timer, fault = std::move(fault)](const boost::system::error_code& ec) {
        if (!ec)
            fault();
    });
}

awaitable<void> ControlApi::acceptLoop() {
    for (;;) {
        boost::system::error_code ec;
        auto socket = co_await acceptor_.async_accept(asio::redirect_error(use_awaitable, ec));
        // A closed acceptor ends the loop. Other errors concern a single attempt, and accepting
        // goes on.
        if (ec == asio::error::operation_aborted || !acceptor_.is_open())
            co_return;
        if (ec)
            continue;
        // Each connection runs in its own coroutine, so a slow client does not hold up the next
        // accept.
        asio::co_spawn(acceptor_.get_executor(), serveConnection(std::move(socket)), asio::detached);
    }
}

bool ControlApi::authorized(const Request& request, const std::string& query) const {
    // An empty secret turns the check off, and every request is let through.
    if (secret_.empty())
        return true;
    const auto expected = "Bearer " + secret_;
    const auto given = std::string(request[http::field::authorization]);
    // The sizes are compared first because CRYPTO_memcmp reads the same length from both sides. It
    // takes the same time wherever the bytes differ, so timing does not show how much of a guess
    // was right.
    if (given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0)
        return true;
    // Browsers cannot set headers on a WebSocket, so the upgrade may carry ?token= instead.
    if (websocket::is_upgrade(request)) {
        const auto params = parseQuery(query);
        if (params && params->contains("token")) {
            const auto& token = params->at("token");
            return token.size() == secret_.size() &&
                   CRYPTO_memcmp(token.data(), secret_.data(), token.size()) == 0;
        }
    }
    return false;
}

awaitable<void> ControlApi::serveConnection(tcp::socket socket) {
    // This pointer shares ownership of open_ while pointing at the set inside it, so the set
    // exists for as long as the guard does. The guard is declared after the socket parameter and
    // therefore goes first.
    OpenSocketGuard guard(std::shared_ptr<std::set<tcp::socket*>>(open_, &open_->sockets), &socket);
    beast::flat_buffer buffer;
    try {
        for (;;) {
            // A parser handles one message, so each round needs a new one. The buffer lives
            // outside the loop because it may already hold the start of the next request.
            http::request_parser<http::string_body> parser;
            // A body above 1 MiB makes the read throw, which ends the connection without an
            // answer.
            parser.body_limit(1024 * 1024);
            co_await http::async_read(socket, buffer, parser, use_awaitable);
            if (silent_) {
                // A silenced API reads on and never answers, until the peer gives up.
                for (;;) {
                    // The bytes are never committed to the buffer, so it does not grow however
                    // much the peer sends. Only a failing read leaves this loop, through the
                    // handler at the end.
                    buffer.consume(buffer.size());
                    co_await socket.async_read_some(buffer.prepare(4096), use_awaitable);
                }
            }
            auto request = parser.release();
            const std::string target(request.target());
            const auto question = target.find('?');
            const auto path = target.substr(0, question);
            const auto query = question == std::string::npos ? std::string() : target.substr(question + 1);

            // An upgrade without the right secret does not enter here and gets the 401 below as a
            // plain HTTP answer.
            if (websocket::is_upgrade(request) && path == "/traffic" && authorized(request, query)) {
                // The socket is about to be moved away, so its old address must leave the set
                // first; serveTraffic() lists the new one.
                guard.move(nullptr);
                co_await serveTraffic(std::move(socket), std::move(request));
                co_return;
            }
            Response response;
            if (authorized(request, query))
                response = co_await handle(request);
            else
                response = messageAnswer(http::status::unauthorized, "Unauthorized", request);
            co_await http::async_write(socket, response, use_awaitable);
            if (!response.keep_alive())
                break;
        }
        // Closing the sending side tells the peer that no further answer will follow.
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_send, ignored);
    } catch (const std::exception&) {
        // A broken or malformed control connection only ends itself.
    }
}

awaitable<void> ControlApi::serveTraffic(tcp::socket socket, Request request) {
    auto ws = std::make_shared<websocket::stream<tcp::socket>>(std::move(socket));
    // The socket now lives inside the WebSocket stream, and that address is listed so that close()
    // and silence() reach this connection as well.
    OpenSocketGuard guard(std::shared_ptr<std::set<tcp::socket*>>(open_, &open_->sockets), &ws->next_layer());
    try {
        co_await ws->async_accept(request, use_awaitable);
        ws->text(true);
        asio::co_spawn(ws->get_executor(), readUntilClosed(ws), asio::detached);
        asio::steady_timer timer(ws->get_executor());
        // The totals at connection time are the starting point, so the first message covers the
        // first second only and not the traffic before it.
        auto lastUp = context_.traffic.up();
        auto lastDown = context_.traffic.down();
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            // The deadline advances from the previous deadline rather than from now, so time spent
            // writing does not add up to a drift.
            next += std::chrono::seconds(1);
            timer.expires_at(next);
            co_await timer.async_wait(use_awaitable);
            if (!ws->is_open())
                break;
            const auto up = context_.traffic.up();
            const auto down = context_.traffic.down();
            // Each message carries the difference between two totals: 1000 bytes up at one tick
            // and 1500 at the next give "up": 500. The text is a local that outlives the write,
            // because async_write does not copy its buffer.
            const auto text = json{{"up", up - lastUp}, {"down", down - lastDown}}.dump();
            lastUp = up;
            lastDown = down;
            co_await ws->async_write(asio::buffer(text), use_awaitable);
        }
    } catch (const std::exception&) {
        // The client closed the socket or the service is stopping.
    }
}

// Routes are matched on decoded segments. A known path with the wrong method gets 405 and an
// unknown path 404. The secret has already been checked by serveConnection().
awaitable<ControlApi::Response> ControlApi::handle(const Request& request) {
    const std::string target(request.target());
    const auto question = target.find('?');
    const auto query = question == std::string::npos ? std::string() : target.substr(question + 1);
    const auto segments = pathSegments(std::string_view(target).substr(0, question));
    if (!segments)
        co_return messageAnswer(http::status::bad_request, "malformed escape in the path", request);
    const auto& path = *segments;
    const auto method = request.method();
    const auto notFound = [&] {
        return messageAnswer(http::status::not_found, "Resource not found", request);
    };
    const auto notAllowed = [&] {
        return messageAnswer(http::status::method_not_allowed, "Method not allowed", request);
    };

    if (path.empty())
        co_return method == http::verb::get ? jsonAnswer(http::status::ok, json{{"hello", "clash"}}, request)
                                            : notAllowed();
    if (path[0] == "version" && path.size() == 1) {
        if (method != http::verb::get)
            co_return notAllowed();
        co_return jsonAnswer(http::status::ok,
                             json{{"version", "solvane-engine " SOLVANE_ENGINE_VERSION}, {"meta", false}},
                             request);
    }
    if (path[0] == "faults" && path.size() == 1) {
        if (method != http::verb::put)
            co_return notAllowed();
        co_return handleFaults(request);
    }
    // A valid upgrade was taken out before this point, so what arrives here is an ordinary
    // request.
    if (path[0] == "traffic" && path.size() == 1)
        co_return messageAnswer(http::status::bad_request, "/traffic is served as a WebSocket only", request);
    if (path[0] == "proxies") {
        if (path.size() == 1) {
            if (method != http::verb::get)
                co_return notAllowed();
            co_return jsonAnswer(http::status::ok, context_.router.proxiesJson(), request);
        }
        // The lookup may give null; the GET branch tests it, while handleSelect() and
        // handleDelay() look the name up for themselves.
        const auto* outbound = context_.router.config().find(path[1]);
        if (path.size() == 2) {
            if (method == http::verb::put)
                co_return handleSelect(path[1], request);
            if (method != http::verb::get)
                co_return notAllowed();
            if (!outbound)
                co_return notFound();
            co_return jsonAnswer(http::status::ok, context_.router.proxyJson(*outbound), request);
        }
        if (path.size() == 3 && path[2] == "delay") {
            if (method != http::verb::get)
                co_return notAllowed();
            co_return co_await handleDelay(path[1], query, request);
        }
        co_return notFound();
    }
    if (path[0] == "connections") {
        if (path.size() == 1) {
            if (method == http::verb::get)
                co_return jsonAnswer(http::status::ok,
                                     context_.registry.toJson(context_.traffic.up(), context_.traffic.down()),
                                     request);
            if (method == http::verb::delete_) {
                context_.registry.closeAll();
                co_return emptyAnswer(request);
            }
            co_return notAllowed();
        }
        if (path.size() == 2) {
            if (method != http::verb::delete_)
                co_return notAllowed();
            const auto& id = path[1];
            // At most 19 digits are accepted: the largest, 9999999999999999999, is still below
            // 2^64, so stoull cannot overflow. The checks stand before the conversion because
            // stoull throws on text without digits.
            if (id.empty() || id.size() > 19 || id.find_first_not_of("0123456789") != std::string::npos ||
                !context_.registry.close(std::stoull(id)))
                co_return notFound();
            co_return emptyAnswer(request);
        }
    }
    co_return notFound();
}

ControlApi::Response ControlApi::handleSelect(const std::string& group, const Request& request) {
    const auto* outbound = context_.router.config().find(group);
    if (!outbound)
        return messageAnswer(http::status::not_found, "Resource not found", request);
    // The group is looked up first, so an unknown one still gets 404 while this fault is on. The
    // environment is consulted here per request, next to the switch handed over at construction.
    if (faults_.failSelect || FaultSwitches::fromEnvironment().failSelectAll)
        return messageAnswer(http::status::internal_server_error,
                             "node switching fails on purpose (SOLVANE_ENGINE_FAIL_SELECT)", request);
    // Parsing without exceptions turns broken JSON into a discarded value, which gets the same 400
    // as a body of the wrong shape.
    const auto body = json::parse(request.body(), nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("name") || !body["name"].is_string())
        return messageAnswer(http::status::bad_request, "Body invalid: expected {\"name\": tag}", request);
    const auto member = body["name"].get<std::string>();
    switch (context_.router.select(group, member)) {
    case Router::SelectResult::Done:
        return emptyAnswer(request);
    case Router::SelectResult::UnknownGroup:
        return messageAnswer(http::status::not_found, "Resource not found", request);
    case Router::SelectResult::NotSelector:
        return messageAnswer(http::status::bad_request, "'" + group + "' is not a selector group", request);
    case Router::SelectResult::NotMember:
        // Leaving the switch here leads to the "not a member" answer below, the one result that is
        // left.
        break;
    }
    return messageAnswer(http::status::bad_request, "'" + member + "' is not a member of '" + group + "'",
                         request);
}

ControlApi::Response ControlApi::handleFaults(const Request& request) {
    const auto body = json::parse(request.body(), nullptr, false);
    // Only a JSON true counts; a missing key, false, 1 or "true" does not. A body that failed to
    // parse is not an object and so sets nothing.
    const auto isSet = [&body](const char* key) {
        return body.is_object() && body.contains(key) && body[key].is_boolean() && body[key].get<bool>();
    };
    // One fault is taken per request: with several set to true, stop_service wins over
    // close_proxy, and that over silence_api. Each is postponed through afterAnswer(), since it
    // could otherwise cut off the very answer that confirms it.
    if (isSet("stop_service"))
        afterAnswer(faultActions_.stopService);
    else if (isSet("close_proxy"))
        afterAnswer(faultActions_.closeProxy);
    else if (isSet("silence_api"))
        afterAnswer([this] { silence(); });
    else
        return messageAnswer(
            http::status::bad_request,
            "Body invalid: expected one of stop_service, close_proxy, silence_api set to true", request);
    return emptyAnswer(request);
}

awaitable<ControlApi::Response> ControlApi::handleDelay(const std::string& name, const std::string& query,
                                                        const Request& request) {
    const auto* outbound = context_.router.config().find(name);
    if (!outbound)
        co_return messageAnswer(http::status::not_found, "Resource not found", request);
    const auto params = parseQuery(query);
    if (!params || !params->contains("url"))
        co_return messageAnswer(http::status::bad_request, "Body invalid: the url parameter is missing",
                                request);
    const auto url = parseHttpUrl(params->at("url"));
    if (!url)
        co_return messageAnswer(http::status::bad_request, "url must be an http:// or https:// address",
                                request);
    auto timeout = kDefaultDelayTimeout;
    if (params->contains("timeout")) {
        const auto& text = params->at("timeout");
        // Seven digits allow up to 9999999 ms, a little under three hours, which fits an int.
        // Length and digits are tested before stoi, which would throw on empty or oversized text;
        // "0" and "000" are refused as zero.
        if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(text) == 0)
            co_return messageAnswer(http::status::bad_request,
                                    "timeout must be a positive number of milliseconds", request);
        timeout = std::chrono::milliseconds(std::stoi(text));
    }

    try {
        int delay = 0;
        // A urltest group is tested as a group through runUrlTest(); other outbounds get a single
        // measurement.
        if (outbound->type == "urltest")
            delay = co_await delayTester_.runUrlTest(name, *url, timeout);
        else
            delay = co_await delayTester_.measure(name, *url, timeout);
        co_return jsonAnswer(http::status::ok, json{{"delay", delay}}, request);
    } catch (const DialError& error) {
        // A timeout becomes 504 and any other dial failure 503 with its reason. Exceptions of
        // other types are not caught here; they reach serveConnection() and end that connection.
        if (error.kind() == DialError::Kind::TimedOut)
            co_return messageAnswer(http::status::gateway_timeout, "Timeout", request);
        co_return messageAnswer(http::status::service_unavailable,
                                std::string("An error occurred in the delay test: ") + error.what(), request);
    }
}

} // namespace solvane::engine
