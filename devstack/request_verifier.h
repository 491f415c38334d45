#pragma once

// Checks the signed query of an account-service request: the signature over the sorted query (see
// common/request_signature.h), the timestamp window and single use of the nonce inside that window.

#include "common/request_signature.h"
#include "devstack/http_message.h"

#include <chrono>
#include <deque>
#include <string>
#include <unordered_set>

namespace solvane::devstack {

class RequestVerifier {
public:
    enum class Outcome { Ok, Unsigned, BadSignature, Stale, Replayed };

    explicit RequestVerifier(std::string signingKey, std::chrono::seconds window = std::chrono::seconds(300));

    // `servicePath` is the path without "/pbxproj" and without query; `serverNowSec` the service clock.
    Outcome verify(const HttpRequest& request, const std::string& servicePath, long long serverNowSec);
    std::chrono::seconds window() const { return window_; }

private:
    struct SeenNonce {
        std::chrono::steady_clock::time_point expiry;
        std::string nonce;
    };

    // Drops the nonces whose time is up, oldest first: every nonce gets the same lifetime, so they expire in
    // the order they were seen and each request does constant work on average.
    void forgetExpiredNonces();

    protocol::HmacSha256 signer_; // keyed once with the signing key
    std::chrono::seconds window_;
    std::unordered_set<std::string> seenNonces_;
    std::deque<SeenNonce> nonceExpiry_; // in the order seen, so in expiry order
};

} // namespace solvane::devstack
