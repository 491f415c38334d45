/*
 * Holds the settings that make one edge fast, slow or dead, and turns them from text into checked
 * numbers and back into JSON. The built-in values are computed from the host number alone, so each
 * run gives an edge the same character.
 */
#include "devstack/edge_behaviour.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace solvane::devstack {
namespace {

// Text left over after the number is refused, so "12ms" fails because only 2 of its 4 characters
// are used. Empty or overflowing input makes stoi throw and ends in the same error.
int bounded(const std::string& key, const std::string& value, int max) {
    try {
        std::size_t used = 0;
        const int v = std::stoi(value, &used);
        if (used == value.size() && v >= 0 && v <= max)
            return v;
    } catch (const std::exception&) {
    }
    throw std::invalid_argument("edge setting " + key + " needs an integer from 0 to " + std::to_string(max));
}

} // namespace

void EdgeBehaviour::apply(const std::map<std::string, std::string>& settings) {
    // Changes collect in a copy, so one bad setting leaves the current behaviour untouched.
    EdgeBehaviour next = *this;
    for (const auto& [key, value] : settings) {
        if (key == "refuse")
            next.refuse = bounded(key, value, 1) == 1;
        else if (key == "stall")
            next.stall = bounded(key, value, 1) == 1;
        else if (key == "handshake_ms")
            next.handshakeMs = bounded(key, value, 600000);
        else if (key == "rate_kbps")
            next.rateKbps = bounded(key, value, 10000000);
        else if (key == "drip_ms")
            next.dripMs = bounded(key, value, 600000);
        else
            throw std::invalid_argument("unknown edge setting '" + key + "'");
    }
    *this = next;
}

std::string EdgeBehaviour::toJson() const {
    return nlohmann::ordered_json{{"refuse", refuse},
                                  {"stall", stall},
                                  {"handshake_ms", handshakeMs},
                                  {"rate_kbps", rateKbps},
                                  {"drip_ms", dripMs}}
        .dump();
}

EdgeBehaviour EdgeBehaviour::byDefault(int n) {
    EdgeBehaviour b;
    if (n == 9)
        return b;
    if (n % 8 == 3)
        b.refuse = true;
    else if (n % 8 == 6)
        b.stall = true;
    // Delays fall in 30 to 179 ms and rates in 256 to 1023 KB/s. Edge 1 gets 67 ms and 317 KB/s.
    b.handshakeMs = 30 + (n * 37) % 150;
    b.rateKbps = 256 + (n * 61) % 768;
    return b;
}

} // namespace solvane::devstack
