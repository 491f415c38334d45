/*
 * Runs a group of fake edges on one io_context, each address with its own behaviour and listeners.
 * An accepted connection goes through serve, which applies the stall and the delay and picks TLS
 * or plain, and then through answer, which handles requests until one side ends it. The behaviour
 * map is shared: apply and reset change it while connections run. Coroutines are detached and use
 * this object, so it must outlive them.
 */
#include "devstack/edge_server.h"

#include "devstack/http1_session.h"
#include "devstack/relay_server.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <iomanip>
#include <sstream>

namespace solvane::devstack {
namespace {

// Takes the last part of the address, so one ending in ".9" gives 9. A last part that does not
// start with a number makes stoi throw.
int hostNumber(const std::string& ip) {
    return std::stoi(ip.substr(ip.rfind('.') + 1));
}

std::string traceBody(const HttpRequest& request, const std::string& edgeIp, bool tls, const std::string& sni,
                      std::size_t size) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::ostringstream ts;
    // Both parts come from the same clock reading, so they cannot disagree at a second boundary.
    // The fill keeps leading zeros: 7 ms prints as ".007".
    ts << std::chrono::duration_cast<std::chrono::seconds>(now).count() << "." << std::setw(3)
       << std::setfill('0') << std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000;
    std::string body =
        "fl=devstack\nh=" + request.header("host") + "\nip=127.0.0.1\nts=" + ts.str() +
        "\nvisit_scheme=" + (tls ? "https" : "http") + "\nuag=" + request.header("user-agent") +
        "\ncolo=LOC" + std::to_string(hostNumber(edgeIp)) + "\nsliver=none\nhttp=http/1.1\nloc=CN\n" +
        "tls=" + (tls ? "TLSv1.3" : "off") + "\nsni=" + (tls ? (sni.empty() ? "off" : "plaintext") : "off") +
        "\nwarp=off\ngateway=off\nrbi=off\nkex=" + (tls ? "X25519" : "none") + "\n";
    // Padding, so that the download stage of an edge test measures the edge's rate.
    if (body.size() + 5 < size)
        body += "pad=" + std::string(size - body.size() - 5, 'x') + "\n";
    return body;
}

} // namespace

// A certificate or key that cannot be loaded throws here, before any port is opened. The loop
// below reads ips_ because the ips parameter has been moved from.
EdgeServer::EdgeServer(asio::io_context& io, std::vector<std::string> ips, std::vector<unsigned short> ports,
                       const Identity& identity, std::size_t traceBytes)
    : io_(io), ips_(std::move(ips)), ports_(std::move(ports)), context_(ssl::context::tls_server),
      traceBytes_(traceBytes) {
    context_.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    context_.use_certificate_chain_file(identity.certFile.string());
    context_.use_private_key_file(identity.keyFile.string(), ssl::context::pem);
    for (const auto& ip : ips_)
        edges_[ip].behaviour = EdgeBehaviour::byDefault(hostNumber(ip));
}

// running_ tells apply whether a changed refuse setting must touch listeners now. Before start it
// is only stored, and this loop then honours it.
void EdgeServer::start() {
    running_ = true;
    for (const auto& ip : ips_)
        if (!edges_[ip].behaviour.refuse)
            open(ip);
}

void EdgeServer::stop() {
    running_ = false;
    for (const auto& ip : ips_)
        close(ip);
}

void EdgeServer::open(const std::string& ip) {
    for (const auto port : ports_) {
        auto acceptor = listenOn(io_, ip, port);
        edges_[ip].acceptors.push_back(acceptor);
        asio::co_spawn(io_,
                       acceptEach(acceptor,
                                  [this, ip](tcp::socket socket) {
                                      asio::co_spawn(
                                          io_, serve(std::make_shared<tcp::socket>(std::move(socket)), ip),
                                          asio::detached);
                                  }),
                       asio::detached);
    }
}

// Only the acceptors close. Connections already accepted run on in their own coroutines, so
// setting refuse does not cut them off.
void EdgeServer::close(const std::string& ip) {
    for (auto& acceptor : edges_[ip].acceptors) {
        boost::system::error_code ec;
        acceptor->close(ec);
    }
    edges_[ip].acceptors.clear();
}

void EdgeServer::apply(const std::string& ip, const std::map<std::string, std::string>& settings) {
    const auto it = edges_.find(ip);
    if (it == edges_.end())
        throw std::out_of_range("no edge at " + ip);
    const bool refused = it->second.behaviour.refuse;
    it->second.behaviour.apply(settings);
    // Listeners change only when refuse really flips. Without the comparison, a repeated refuse=0
    // would try to open the same ports a second time.
    if (running_ && refused != it->second.behaviour.refuse) {
        if (it->second.behaviour.refuse)
            close(ip);
        else
            open(ip);
    }
}

void EdgeServer::reset() {
    for (const auto& ip : ips_) {
        const EdgeBehaviour b = EdgeBehaviour::byDefault(hostNumber(ip));
        // Every setting is passed, so no earlier change survives, and going through apply rather
        // than assigning the struct also opens or closes the listeners.
        apply(ip, {{"refuse", b.refuse ? "1" : "0"},
                   {"stall", b.stall ? "1" : "0"},
                   {"handshake_ms", std::to_string(b.handshakeMs)},
                   {"rate_kbps", std::to_string(b.rateKbps)},
                   {"drip_ms", std::to_string(b.dripMs)}});
    }
}

const EdgeBehaviour& EdgeServer::behaviour(const std::string& ip) const {
    const auto it = edges_.find(ip);
    if (it == edges_.end())
        throw std::out_of_range("no edge at " + ip);
    return it->second.behaviour;
}

std::string EdgeServer::stateJson() const {
    nlohmann::ordered_json state = nlohmann::ordered_json::object();
    // Each behaviour is parsed again so that it nests as an object and not as a quoted string. The
    // addresses keep their configured order.
    for (const auto& ip : ips_)
        state[ip] = nlohmann::ordered_json::parse(edges_.at(ip).behaviour.toJson());
    return state.dump();
}

awaitable<void> EdgeServer::serve(std::shared_ptr<tcp::socket> socket, std::string ip) {
    // Stall and handshake delay are fixed by this copy when the connection starts. answer reads
    // the drip and the rate anew for each response, so changes to those reach open connections.
    const EdgeBehaviour b = edges_.at(ip).behaviour;
    boost::system::error_code ec;
    if (b.stall) {
        // Read and drop whatever arrives, never answer, until the peer gives up.
        char sink[4096];
        while (!ec)
            co_await socket->async_read_some(asio::buffer(sink), asio::redirect_error(use_awaitable, ec));
        co_return;
    }
    unsigned char first = 0;
    // Peeking leaves the byte in the socket, since the TLS handshake or the HTTP reader must still
    // see it. The delay below therefore starts once the client has sent something.
    co_await socket->async_receive(asio::buffer(&first, 1), tcp::socket::message_peek,
                                   asio::redirect_error(use_awaitable, ec));
    if (ec)
        co_return;
    if (b.handshakeMs > 0) {
        asio::steady_timer timer(io_, std::chrono::milliseconds(b.handshakeMs));
        co_await timer.async_wait(asio::redirect_error(use_awaitable, ec));
    }
    // A TLS connection opens with a handshake record, whose type byte is 0x16. No HTTP method
    // starts with that byte.
    if (first != 0x16) {
        co_await answer(*socket, ip, false, "");
        co_return;
    }
    ssl::stream<tcp::socket> tls(std::move(*socket), context_);
    co_await tls.async_handshake(ssl::stream_base::server, asio::redirect_error(use_awaitable, ec));
    if (ec)
        co_return;
    // The result is null when the client named no host. It becomes an empty string, which the
    // trace reports as sni=off.
    const char* sni = SSL_get_servername(tls.native_handle(), TLSEXT_NAMETYPE_host_name);
    co_await answer(tls, ip, true, sni ? sni : "");
    tls.lowest_layer().close(ec);
}

template <class Stream>
awaitable<void> EdgeServer::answer(Stream& stream, const std::string& ip, bool tls, std::string sni) {
    // Lives outside the loop so that bytes read beyond one request are kept for the next one.
    std::string buffer;
    for (;;) {
        auto request = co_await readHttp1Request(stream, buffer);
        if (!request)
            co_return;
        // The tunnel takes over the stream along with any bytes already buffered, so no further
        // HTTP request can follow on this connection.
        if (request->method == "CONNECT") {
            co_await serveConnect(stream, request->target, std::move(buffer));
            co_return;
        }
        HttpResponse response;
        if (request->method == "GET" && request->path() == "/cdn-cgi/trace")
            response = HttpResponse::text(200, traceBody(*request, ip, tls, sni, traceBytes_));
        else
            response = HttpResponse::text(404, "not found\n");
        const bool close = request->header("connection") == "close";
        const std::string out = serializeHttp1Response(response, close);
        boost::system::error_code ec;
        const int drip = edges_.at(ip).behaviour.dripMs;
        const int rate = edges_.at(ip).behaviour.rateKbps;
        // The status line and headers drip too. At 1000 ms a byte, a 16 KB body alone takes about
        // four and a half hours.
        if (drip > 0) {
            // One byte at a time until the peer goes away.
            asio::steady_timer timer(io_);
            for (std::size_t offset = 0; offset < out.size() && !ec; ++offset) {
                co_await asio::async_write(stream, asio::buffer(out.data() + offset, 1),
                                           asio::redirect_error(use_awaitable, ec));
                timer.expires_after(std::chrono::milliseconds(drip));
                if (!ec)
                    co_await timer.async_wait(asio::redirect_error(use_awaitable, ec));
            }
        } else if (rate <= 0) {
            co_await asio::async_write(stream, asio::buffer(out), asio::redirect_error(use_awaitable, ec));
        } else {
            // Paced in 1 KB pieces at the edge's rate.
            const auto perPiece = std::chrono::microseconds(1000000LL / rate);
            asio::steady_timer timer(io_);
            auto next = std::chrono::steady_clock::now();
            for (std::size_t offset = 0; offset < out.size() && !ec; offset += 1024) {
                co_await asio::async_write(
                    stream,
                    asio::buffer(out.data() + offset, std::min<std::size_t>(1024, out.size() - offset)),
                    asio::redirect_error(use_awaitable, ec));
                // The deadline moves on from the previous deadline and not from the current time,
                // so time spent writing counts towards the pause and the average rate holds.
                next += perPiece;
                timer.expires_at(next);
                co_await timer.async_wait(asio::redirect_error(use_awaitable, ec));
            }
        }
        if (ec || close)
            co_return;
    }
}

} // namespace solvane::devstack
