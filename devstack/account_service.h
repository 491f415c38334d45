#pragma once

// The account service as the client meets it: every path under "/pbxproj", signed queries verified,
// answers {"status", "data"} sealed in the AES-256-GCM envelope, HTTP 498 with the service time for stale
// timestamps, and the request-level fault switches of the listener that carried the request.

#include "common/response_envelope.h"
#include "devstack/devstack_options.h"
#include "devstack/http_message.h"
#include "devstack/listener_faults.h"
#include "devstack/request_verifier.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace solvane::devstack {

struct PublishedPin {
    std::string ip;
    std::string host;
    std::string sha;
};

// What a route answers: the HTTP status and the answer object. 2xx answers are sealed unless the listener
// answers plain; other statuses go out as plain JSON.
struct ServiceReply {
    int httpStatus = 200;
    nlohmann::ordered_json body;

    static ServiceReply ok(nlohmann::ordered_json data);
    // {"data": data} without a "status" member: the form of the order endpoints' answers.
    static ServiceReply dataOnly(nlohmann::ordered_json data);
    static ServiceReply error(int httpStatus, const std::string& message);
};

class AccountService {
public:
    struct Context {
        const HttpRequest& request;
        long long serverNowSec;
    };
    using Route = std::function<ServiceReply(const Context&)>;

    AccountService(const DevstackOptions& options, std::string signingKey, const std::string& aesKeySeed,
                   std::vector<PublishedPin> pins);

    HttpResponse handle(const HttpRequest& request, const ListenerFaults& faults);
    // Adds or replaces the route for `method` and the service path (without "/pbxproj").
    void addRoute(const std::string& method, const std::string& path, Route route);
    // The app version the domain refresh announces ("version"."android").
    void setAnnouncedVersion(std::string version) { announcedVersion_ = std::move(version); }
    const std::string& announcedVersion() const { return announcedVersion_; }
    // How many signed requests reached each service path (for example "/api/v1/user/order/save") since the
    // last reset: what a client sent that the service acted on.
    const std::map<std::string, int>& handled() const { return handled_; }
    void clearHandled() { handled_.clear(); }

    static constexpr const char* kPrefix = "/pbxproj";

private:
    HttpResponse healthz(long long serverNowMs) const;
    HttpResponse seal(const ServiceReply& reply, bool plain);
    HttpResponse sealText(int httpStatus, const std::string& text, bool plain);

    std::string announcedVersion_ = "1.0.2";
    std::map<std::string, int> handled_;
    const DevstackOptions& options_;
    protocol::EnvelopeCipher envelope_; // under the key derived from the seed, set up once
    std::vector<PublishedPin> pins_;
    RequestVerifier verifier_;
    std::map<std::pair<std::string, std::string>, Route> routes_;
};

long long unixMillisNow();

} // namespace solvane::devstack
