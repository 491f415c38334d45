#pragma once

#include "connection_registry.h"
#include "outbound_dialer.h"
#include "router.h"
#include "traffic_counter.h"

namespace solvane::engine {

// The parts of a running service that proxied connections and delay tests use. Outlives every connection.
struct ProxyContext {
    Router& router;
    OutboundDialer& dialer;
    ConnectionRegistry& registry;
    TrafficCounter& traffic;
};

} // namespace solvane::engine
