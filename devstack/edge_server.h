#pragma once

// The CDN edges: one address per edge in a loopback block, each listening on the configured ports. A
// connection starting with a TLS ClientHello gets TLS (certificate for the test server names, signed by the
// devstack CA); anything else is plain HTTP. Both answer "GET /cdn-cgi/trace" with a trace body and relay
// "CONNECT host:port" to loopback targets, so a CDN-fronted node works through any edge.

#include "devstack/asio.h"
#include "devstack/edge_behaviour.h"
#include "devstack/key_material.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace solvane::devstack {

class EdgeServer {
public:
    EdgeServer(asio::io_context& io, std::vector<std::string> ips, std::vector<unsigned short> ports,
               const Identity& identity, std::size_t traceBytes = 16 * 1024);

    void start();
    void stop();
    // Applies settings to one address; a change of "refuse" closes or opens its listeners at once. Throws
    // std::out_of_range for an address that is not an edge.
    void apply(const std::string& ip, const std::map<std::string, std::string>& settings);
    // Back to the built-in behaviour of every address.
    void reset();
    const EdgeBehaviour& behaviour(const std::string& ip) const;
    std::string stateJson() const;

private:
    struct Edge {
        EdgeBehaviour behaviour;
        std::vector<std::shared_ptr<tcp::acceptor>> acceptors;
    };

    void open(const std::string& ip);
    void close(const std::string& ip);
    awaitable<void> serve(std::shared_ptr<tcp::socket> socket, std::string ip);
    template <class Stream>
    awaitable<void> answer(Stream& stream, const std::string& ip, bool tls, std::string sni);

    asio::io_context& io_;
    std::vector<std::string> ips_;
    std::vector<unsigned short> ports_;
    ssl::context context_;
    std::size_t traceBytes_;
    std::map<std::string, Edge> edges_;
    bool running_ = false;
};

} // namespace solvane::devstack
