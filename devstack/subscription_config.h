#pragma once

// The subscription the account service hands out: a sing-box style configuration the stand-in core runs
// (a mixed inbound on loopback, the devstack's own relays as socks/http nodes, CDN-fronted nodes on the
// placeholder "2.2.2.2" that work once an edge address is put in, a selector and a urltest group, one DNS
// outbound the edge optimiser must skip, and the five rule sets under files/rules), and the matching
// node list of the bootstrap answer.

#include "devstack/devstack_options.h"

#include <nlohmann/json.hpp>

namespace solvane::devstack {

nlohmann::ordered_json subscriptionConfig(const DevstackOptions& options, const std::string& delayTestUrl);
// One "servers" item per node of the configuration, in the same order; "name" is the node's tag.
nlohmann::ordered_json subscriptionServers(const DevstackOptions& options, long long nowSec);

} // namespace solvane::devstack
