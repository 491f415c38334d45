#pragma once

// The transport of the support-chat server: HTTP/1.1 (TLS or plain) for the public client API, and the
// ActionCable-style event socket at "/cable": {"type":"welcome"} on connect, {"type":"ping"} from one shared
// timer (none while the service mutes them), {"type":"confirm_subscription"} for a subscription with a known
// pubsub token (an unknown token gets no answer at all), 503 for a socket while the service refuses them, and
// the events of ChatService to the subscriptions they are for.

#include "devstack/asio.h"
#include "devstack/chat_service.h"
#include "devstack/key_material.h"

#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <string>

namespace solvane::devstack {

class ChatServer {
public:
    struct Endpoint {
        std::string ip;
        unsigned short port = 0;
        std::optional<Identity> tls; // none: plain HTTP and ws
    };

    ChatServer(asio::io_context& io, std::vector<Endpoint> endpoints, ChatService& service,
               std::chrono::seconds pingInterval = std::chrono::seconds(3));
    ~ChatServer();
    ChatServer(const ChatServer&) = delete;
    ChatServer& operator=(const ChatServer&) = delete;

    void start();
    void stop();
    // Sends {"identifier":…,"message":{"event":…,"data":…}} to each subscription of the token (empty: all).
    void broadcast(const std::string& pubsubToken, const std::string& event, const ChatService::Json& data);
    // Closes the `count` oldest event sockets (none: every one).
    void dropSockets(std::optional<long long> count = std::nullopt);

    class Socket; // one event-socket connection (internal)

private:
    void serveOne(tcp::socket socket, std::shared_ptr<ssl::context> tls);
    template <class Stream> awaitable<void> serve(std::shared_ptr<Stream> stream);
    awaitable<void> pingLoop();
    void onSocketText(Socket& socket, const std::string& text);

    asio::io_context& io_;
    std::vector<Endpoint> endpoints_;
    ChatService& service_;
    std::chrono::seconds pingInterval_;
    std::vector<std::shared_ptr<tcp::acceptor>> acceptors_;
    std::list<std::weak_ptr<Socket>> sockets_;
    std::shared_ptr<asio::steady_timer> pingTimer_;
};

} // namespace solvane::devstack
