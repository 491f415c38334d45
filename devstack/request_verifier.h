#pragma once

// Checks the signed query of an account-service request: the signature over the sorted query (see
// common/request_signature.h), the timestamp window and single use of the nonce inside that window.

#include "devstack/http_message.h"

#include <chrono>
#include <map>
#include <string>

namespace solvane::devstack {

class RequestVerifier {
public:
    enum class Outcome { Ok, Unsigned, BadSignature, Stale, Replayed };

    explicit RequestVerifier(std::string signingKey, std::chrono::seconds window = std::chrono::seconds(300));

    // `servicePath` is the path without "/pbxproj" and without query; `serverNowSec` the service clock.
    Outcome verify(const HttpRequest& request, const std::string& servicePath, long long serverNowSec);
    std::chrono::seconds window() const { return window_; }

private:
    void forgetExpiredNonces();

    std::string signingKey_;
    std::chrono::seconds window_;
    std::map<std::string, std::chrono::steady_clock::time_point> seenNonces_;
};

} // namespace solvane::devstack
