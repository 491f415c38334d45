#pragma once

// One TLS listener on a loopback address serving HTTP/2 (and HTTP/1.1 where allowed) to a handler, with the
// fault switches of ListenerFaults applied at the connection level (down, delay, HTTP/1.1 only, rogue
// certificate). The handler applies the request-level switches.

#include "devstack/asio.h"
#include "devstack/http_message.h"
#include "devstack/key_material.h"
#include "devstack/listener_faults.h"

#include <openssl/ssl.h>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

namespace solvane::devstack {

class HttpsListener {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&, const ListenerFaults&)>;
    using TlsStream = ssl::stream<tcp::socket>;

    struct Options {
        std::string ip;
        unsigned short port = 443;
        bool allowHttp1 = false; // serve clients that do not offer h2
    };

    HttpsListener(asio::io_context& io, Options options, const Identity& identity,
                  std::optional<Identity> rogueIdentity, Handler handler);
    ~HttpsListener();
    HttpsListener(const HttpsListener&) = delete;
    HttpsListener& operator=(const HttpsListener&) = delete;

    // Binds and starts accepting (unless the listener is switched down); throws when the address is taken.
    void start();
    void stop();
    // Applies fault settings; a change of "down" closes or reopens the listener at once.
    void applyFaults(const std::map<std::string, std::string>& settings);
    const ListenerFaults& faults() const { return faults_; }
    // PUSH_PROMISE frames sent on this listener's connections so far.
    int pushesSent() const { return pushesSent_; }
    const Options& options() const { return options_; }
    std::string endpoint() const { return options_.ip + ":" + std::to_string(options_.port); }

private:
    std::shared_ptr<ssl::context> makeContext(const Identity& identity);
    static int selectAlpn(SSL* ssl, const unsigned char** out, unsigned char* outLength,
                          const unsigned char* in, unsigned int inLength, void* arg);
    void openAcceptor();
    void closeAll();
    void serveOne(tcp::socket socket);
    awaitable<void> serve(std::shared_ptr<TlsStream> stream);
    awaitable<void> serveH2(TlsStream& stream);

    asio::io_context& io_;
    Options options_;
    std::shared_ptr<ssl::context> context_;
    std::shared_ptr<ssl::context> rogueContext_;
    Handler handler_;
    ListenerFaults faults_;
    bool running_ = false;
    int pushesSent_ = 0;
    std::shared_ptr<tcp::acceptor> acceptor_;
    std::list<std::weak_ptr<TlsStream>> connections_;
};

} // namespace solvane::devstack
