#pragma once

#include "asio.h"
#include "proxy_context.h"
#include "url_parts.h"

#include <chrono>

namespace solvane::engine {

// Measures how long an outbound takes to fetch an address: connect through the outbound, TLS for https, send
// a GET and wait for the answer's status line. Any HTTP status counts as reachable.
class DelayTester {
public:
    DelayTester(ProxyContext& context, asio::ssl::context& tlsContext)
        : context_(context), tlsContext_(tlsContext) {}

    // The delay in milliseconds (at least 1) through `tag`, a group going through its current member.
    // Throws DialError (TimedOut when `timeout` passes first).
    awaitable<int> measure(std::string tag, UrlParts url, std::chrono::milliseconds timeout);

    // Tests every member of a urltest group against `url`, makes the fastest the group's choice and returns
    // its delay. Throws DialError when no member answers.
    awaitable<int> runUrlTest(std::string group, UrlParts url, std::chrono::milliseconds timeout);

private:
    awaitable<int> fetch(const Outbound& outbound, const UrlParts& url, std::chrono::milliseconds timeout);

    ProxyContext& context_;
    asio::ssl::context& tlsContext_;
};

} // namespace solvane::engine
