#include "devstack/https_listener.h"

#include "devstack/h2_server_session.h"
#include "devstack/http1_session.h"

#include <array>
#include <string_view>
#include <vector>

namespace solvane::devstack {

// makeContext() stores this in the context before the later members exist, which works because the
// ALPN callback first runs during a handshake. Without a rogue identity the rogueCert switch has
// no effect.
HttpsListener::HttpsListener(asio::io_context& io, Options options, const Identity& identity,
                             std::optional<Identity> rogueIdentity, Handler handler)
    : io_(io), options_(std::move(options)), context_(makeContext(identity)),
      rogueContext_(rogueIdentity ? makeContext(*rogueIdentity) : nullptr), handler_(std::move(handler)) {}

HttpsListener::~HttpsListener() {
    stop();
}

// Accepts TLS 1.2 and later. The identity is read from its files, not from the keys in memory, and
// a failed load throws. With the certificate loaded first, OpenSSL refuses a key that does not
// belong to it.
std::shared_ptr<ssl::context> HttpsListener::makeContext(const Identity& identity) {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    ctx->use_certificate_chain_file(identity.certFile.string());
    ctx->use_private_key_file(identity.keyFile.string(), ssl::context::pem);
    SSL_CTX_set_alpn_select_cb(ctx->native_handle(), &HttpsListener::selectAlpn, this);
    return ctx;
}

int HttpsListener::selectAlpn(SSL*, const unsigned char** out, unsigned char* outLength,
                              const unsigned char* in, unsigned int inLength, void* arg) {
    const auto* self = static_cast<const HttpsListener*>(arg);
    std::vector<std::string_view> wanted;
    if (self->faults_.http1Only)
        wanted = {"http/1.1"};
    else if (self->options_.allowHttp1)
        wanted = {"h2", "http/1.1"};
    else
        wanted = {"h2"};
    // The outer loop follows the server's preference, so a client offering "http/1.1" before "h2"
    // still gets h2 when both are wanted. The offer is a list of length-prefixed names: h2 takes
    // bytes 0 to 2, and the next length is at 0 + 1 + 2 = 3.
    for (const auto protocol : wanted) {
        for (unsigned int i = 0; i < inLength;) {
            const unsigned int length = in[i];
            if (i + 1 + length > inLength)
                break;
            if (std::string_view(reinterpret_cast<const char*>(in + i + 1), length) == protocol) {
                *out = in + i + 1;
                *outLength = static_cast<unsigned char>(length);
                return SSL_TLSEXT_ERR_OK;
            }
            i += 1 + length;
        }
    }
    // The handshake goes on without an agreed protocol; serve() then speaks HTTP/1.1 if that is
    // enabled and otherwise closes the connection.
    return SSL_TLSEXT_ERR_NOACK;
}

void HttpsListener::start() {
    // Set even when the listener is switched down, so that applyFaults() can open it later.
    running_ = true;
    if (!faults_.down)
        openAcceptor();
}

void HttpsListener::stop() {
    running_ = false;
    closeAll();
}

void HttpsListener::openAcceptor() {
    auto acceptor = listenOn(io_, options_.ip, options_.port);
    acceptor_ = acceptor;
    asio::co_spawn(io_, acceptEach(acceptor, [this](tcp::socket socket) { serveOne(std::move(socket)); }),
                   asio::detached);
}

void HttpsListener::closeAll() {
    if (acceptor_) {
        boost::system::error_code ec;
        acceptor_->close(ec);
        acceptor_.reset();
    }
    for (auto& weak : connections_) {
        if (auto stream = weak.lock()) {
            boost::system::error_code ec;
            // Closing the socket makes the pending operation of its coroutine complete with an
            // error, which ends that coroutine.
            stream->lowest_layer().close(ec);
        }
    }
    connections_.clear();
}

void HttpsListener::applyFaults(const std::map<std::string, std::string>& settings) {
    const bool wasDown = faults_.down;
    faults_.apply(settings);
    // Only a change of "down" on a running listener touches the sockets. Before start() or after
    // stop() the settings are just stored.
    if (!running_ || wasDown == faults_.down)
        return;
    if (faults_.down)
        closeAll();
    else
        openAcceptor();
}

void HttpsListener::serveOne(tcp::socket socket) {
    // As web servers do for HTTP/2: frames go out when written, not held back by Nagle's algorithm.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto& ctx = (faults_.rogueCert && rogueContext_) ? rogueContext_ : context_;
    auto stream = std::make_shared<TlsStream>(std::move(socket), *ctx);
    connections_.remove_if([](const std::weak_ptr<TlsStream>& w) { return w.expired(); });
    connections_.push_back(stream);
    asio::co_spawn(io_, serve(stream), asio::detached);
}

awaitable<void> HttpsListener::serve(std::shared_ptr<TlsStream> stream) {
    // The context stays alive with the connection even if the listener swaps contexts meanwhile.
    boost::system::error_code ec;
    co_await stream->async_handshake(ssl::stream_base::server, asio::redirect_error(use_awaitable, ec));
    if (ec)
        co_return;
    const unsigned char* alpn = nullptr;
    unsigned int alpnLength = 0;
    SSL_get0_alpn_selected(stream->native_handle(), &alpn, &alpnLength);
    const std::string_view protocol(reinterpret_cast<const char*>(alpn), alpnLength);
    if (protocol == "h2") {
        co_await serveH2(*stream);
    } else if (faults_.http1Only || options_.allowHttp1) {
        co_await serveHttp1(
            *stream, [this](const HttpRequest& r) { return handler_(r, faults_); },
            [this] { return faults_.delay(); });
    }
    stream->lowest_layer().close(ec);
}

awaitable<void> HttpsListener::serveH2(TlsStream& stream) {
    H2ServerSession session([this](const HttpRequest& r) { return handler_(r, faults_); });
    boost::system::error_code ec;
    // The server SETTINGS are sent before anything is read from the client.
    std::string out = session.takeOutput();
    co_await asio::async_write(stream, asio::buffer(out), asio::redirect_error(use_awaitable, ec));
    std::array<char, 16384> buffer{};
    while (!ec && session.alive()) {
        const std::size_t n =
            co_await stream.async_read_some(asio::buffer(buffer), asio::redirect_error(use_awaitable, ec));
        if (ec)
            break;
        session.setPushAnswers(faults_.push);
        session.setRefusal(faults_.refuseStreams       ? H2ServerSession::Refusal::RefusedStream
                           : faults_.goawayUnprocessed ? H2ServerSession::Refusal::GoawayBelow
                                                       : H2ServerSession::Refusal::None);
        // The session counts pushes over its whole life, so only the increase during this round is
        // added to the listener's total.
        const int pushedBefore = session.pushesSent();
        const bool ok = session.receive(buffer.data(), n);
        const int answered = session.takeAnsweredCount();
        // One wait covers all requests answered from this read: three answers with a delay of 200
        // ms leave together after 200 ms, not 600.
        if (answered > 0 && faults_.delayMs > 0) {
            asio::steady_timer timer(io_, faults_.delay());
            co_await timer.async_wait(asio::redirect_error(use_awaitable, ec));
        }
        const bool closing = answered > 0 && faults_.closeAfterAnswer;
        // Terminating before takeOutput() puts the GOAWAY in the same output as the answers.
        if (closing)
            session.terminate();
        out = session.takeOutput();
        pushesSent_ += session.pushesSent() - pushedBefore;
        if (!out.empty())
            co_await asio::async_write(stream, asio::buffer(out), asio::redirect_error(use_awaitable, ec));
        if (closing) {
            // TLS close_notify right behind the answer, so the client reads both at once.
            co_await stream.async_shutdown(asio::redirect_error(use_awaitable, ec));
            break;
        }
        // Checked after the write, so that whatever the session queued about the protocol error
        // still reaches the peer.
        if (!ok)
            break;
    }
}

} // namespace solvane::devstack
