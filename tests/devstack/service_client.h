#pragma once

// Calls the devstack's account service with curl as an independent HTTP/2 client: signed query built with
// the profile's key, connection to a chosen listener IP with the front host as server name, and the
// listener's pin checked by curl itself.

#include "devstack/devstack_process.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace solvane::test {

struct ServiceCall {
    std::string ip = "127.0.0.11";
    std::string method = "GET";
    std::string path = "/getdns"; // without "/pbxproj"
    std::optional<nlohmann::json> body;
    std::string authorization;
    std::string pin; // empty: the profile's default pin for fallback IPs, else the published pin
    bool sign = true;
    bool tamper = false; // flips one hex digit of the signature
    long long timestampOffset = 0;
    std::string nonce; // empty: a fresh random nonce
    bool http2 = true;
};

struct ServiceAnswer {
    int curlExit = -1;
    int httpStatus = 0;
    std::string httpVersion;
    std::string rawBody;
    nlohmann::json body;      // parsed raw body (null when not JSON)
    nlohmann::json decrypted; // the opened envelope (null when not an envelope or not decryptable)
    std::string headers;
};

class ServiceClient {
public:
    explicit ServiceClient(DevstackProcess& devstack);

    ServiceAnswer call(const ServiceCall& call);
    // The published pin of a pinned listener (from /getdns of that listener, cached), or the default pin.
    std::string pinFor(const std::string& ip);
    std::string frontHost() const { return frontHost_; }

private:
    DevstackProcess& devstack_;
    std::string frontHost_;
    std::string signingKey_;
    std::string envelopeKey_;
    std::string defaultPin_;
    nlohmann::json pins_;
};

} // namespace solvane::test
