#pragma once

// How one CDN edge address behaves, so that the client's edge optimiser sees real differences:
//   refuse=1          nothing listens on the address (connections are refused)
//   stall=1           connections are accepted and never answered
//   handshake_ms=N    the edge waits N ms before its TLS handshake (before answering on plain ports)
//   rate_kbps=N       the trace answer is sent at N KB/s (0: as fast as possible)
//   drip_ms=N         the answer is sent one byte every N ms (0: off; overrides rate_kbps), so that a reader
//                     never waits long for the next byte but the answer takes hours

#include <map>
#include <string>

namespace solvane::devstack {

struct EdgeBehaviour {
    bool refuse = false;
    bool stall = false;
    int handshakeMs = 0;
    int rateKbps = 0;
    int dripMs = 0;

    // Throws std::invalid_argument naming a bad key or value.
    void apply(const std::map<std::string, std::string>& settings);
    std::string toJson() const;

    // The built-in behaviour of the edge with the given host number (1..): one clearly best address (9),
    // every eighth from 3 refusing, every eighth from 6 stalling, the rest with varied handshake delays
    // and rates.
    static EdgeBehaviour byDefault(int hostNumber);
};

} // namespace solvane::devstack
