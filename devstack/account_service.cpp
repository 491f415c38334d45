/*
 * Answers the account service's requests from a table of routes. handle applies injected faults
 * first, then the path prefix, the two unsigned paths, the signature check and the route lookup;
 * the first stage that has an answer ends the request. Replies other than the health check go
 * through sealText, which decides between plain JSON and the encrypted envelope. One clock
 * reading, shifted by the listener's skew, serves both verification and the routes.
 */
#include "devstack/account_service.h"

#include "common/response_envelope.h"

#include <chrono>

namespace solvane::devstack {

long long unixMillisNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ServiceReply ServiceReply::ok(nlohmann::ordered_json data) {
    return {200, nlohmann::ordered_json{{"status", 200}, {"data", std::move(data)}}};
}

ServiceReply ServiceReply::dataOnly(nlohmann::ordered_json data) {
    return {200, nlohmann::ordered_json{{"data", std::move(data)}}};
}

namespace {

// The message of an injected error: a short one, or about `kb` KiB of numbered lines.
std::string faultMessage(int kb) {
    // Whole lines are added until the size is reached, so the text may run past it by part of a
    // line.
    if (kb <= 0)
        return "fault injected";
    std::string text;
    const std::size_t size = static_cast<std::size_t>(kb) * 1024;
    for (int line = 1; text.size() < size; ++line)
        text += "fault line " + std::to_string(line) + ": the service could not finish the request\n";
    return text;
}

} // namespace

ServiceReply ServiceReply::error(int httpStatus, const std::string& message) {
    return {httpStatus, nlohmann::ordered_json{{"status", httpStatus}, {"data", {{"message", message}}}}};
}

// `options` is kept by reference and must outlive the service. The route captures `this`, so the
// object must stay where it was built.
AccountService::AccountService(const DevstackOptions& options, std::string signingKey,
                               const std::string& aesKeySeed, std::vector<PublishedPin> pins)
    : options_(options), envelope_(protocol::deriveEnvelopeKey(aesKeySeed)), pins_(std::move(pins)),
      verifier_(std::move(signingKey)) {
    // The answer is put together on each request, so a version set later through
    // setAnnouncedVersion shows up in the next one.
    addRoute("GET", "/getdns", [this](const Context&) {
        nlohmann::ordered_json domains = nlohmann::ordered_json::array();
        for (const auto& pin : pins_)
            domains.push_back({{"ip", pin.ip}, {"host", pin.host}, {"sha", pin.sha}});
        nlohmann::ordered_json o{{"m", options_.officialSiteUrl()},
                                 {"f", options_.webBaseUrl() + "/shop"},
                                 {"version", {{"android", announcedVersion_}}}};
        return ServiceReply::ok({{"o", std::move(o)}, {"domains", std::move(domains)}});
    });
}

void AccountService::addRoute(const std::string& method, const std::string& path, Route route) {
    routes_[{method, path}] = std::move(route);
}

HttpResponse AccountService::handle(const HttpRequest& request, const ListenerFaults& faults) {
    // The skew is in seconds and the clock in milliseconds: a skew of 90 adds 90000.
    const long long serverNowMs = unixMillisNow() + faults.skewSec * 1000;
    const long long serverNowSec = serverNowMs / 1000;
    const std::string path = request.path();
    const std::string prefix = std::string(kPrefix) + "/";
    // Comes before path and signature checks, so an injected status hits every path, /healthz
    // included. The answer is plain even when that status is a 2xx.
    if (faults.status != 0)
        return seal(ServiceReply::error(faults.status, faultMessage(faults.errorTextKb)), true);
    // Hostile answers are built as text: the devstack must not recurse through them itself.
    if (faults.nestedDepth > 0)
        return sealText(200,
                        R"({"status":200,"data":)" +
                            std::string(static_cast<std::size_t>(faults.nestedDepth), '[') +
                            std::string(static_cast<std::size_t>(faults.nestedDepth), ']') + "}",
                        faults.plain);
    if (faults.oversizeKb > 0)
        return sealText(200,
                        R"({"status":200,"data":{"pad":")" +
                            std::string(static_cast<std::size_t>(faults.oversizeKb) * 1024, 'x') + "\"}}",
                        true);
    // The prefix ends in a slash, so neither "/pbxproj" alone nor "/pbxprojx/a" gets through.
    if (path.rfind(prefix, 0) != 0)
        return seal(ServiceReply::error(404, "not found"), true);
    // Cuts without the slash, so "/pbxproj/getdns" becomes "/getdns", the form used as route key.
    const std::string servicePath = path.substr(std::string(kPrefix).size());
    // Answered before verification, so a client whose clock is off can still read the service
    // time.
    if (servicePath == "/healthz")
        return healthz(serverNowMs);
    if (servicePath == "/bench") {
        // For load tools that cannot sign: the sealed /getdns answer without the signature and nonce checks,
        // so they measure the server work of a signed request.
        const auto getdns = routes_.find({"GET", "/getdns"});
        return seal(getdns->second(Context{request, serverNowSec}), false);
    }

    switch (verifier_.verify(request, servicePath, serverNowSec)) {
    case RequestVerifier::Outcome::Ok:
        break;
    case RequestVerifier::Outcome::Unsigned:
        return seal(ServiceReply::error(401, "缺少签名参数"), true);
    case RequestVerifier::Outcome::BadSignature:
        return seal(ServiceReply::error(401, "签名无效"), true);
    case RequestVerifier::Outcome::Replayed:
        return seal(ServiceReply::error(401, "请求重复"), true);
    case RequestVerifier::Outcome::Stale:
        // The usual stale answer carries the service time, from which a client can correct its
        // clock. This fault withholds it.
        if (faults.noServerTime)
            return seal(ServiceReply::error(498, "时间戳无效"), true);
        return seal({498, nlohmann::ordered_json{{"server_time", serverNowSec}}}, true);
    }

    const auto route = routes_.find({request.method, servicePath});
    if (route == routes_.end()) {
        // A path registered under another method gives 405 instead of 404. As this follows
        // verification, an unsigned request gets 401 for known and unknown paths alike.
        for (const auto& [key, unused] : routes_)
            if (key.second == servicePath)
                return seal(ServiceReply::error(405, "method not allowed"), true);
        return seal(ServiceReply::error(404, "not found"), true);
    }
    const bool plain = faults.plain || faults.plainPath == servicePath;
    // Counted after verification and lookup but before the route runs: refused requests are left
    // out, while a route that answers with an error still counts. /healthz and /bench return
    // earlier and do not appear.
    ++handled_[servicePath];
    return seal(route->second(Context{request, serverNowSec}), plain);
}

HttpResponse AccountService::healthz(long long serverNowMs) const {
    HttpResponse response = HttpResponse::json(200, nlohmann::ordered_json{{"ts", serverNowMs}}.dump());
    // The body has milliseconds and the headers whole seconds, cut and not rounded: 1999 ms gives
    // 1.
    response.headers.emplace_back("x-server-time", std::to_string(serverNowMs / 1000));
    response.headers.emplace_back("date", httpDate(serverNowMs / 1000));
    return response;
}

HttpResponse AccountService::seal(const ServiceReply& reply, bool plain) {
    return sealText(reply.httpStatus, reply.body.dump(), plain);
}

HttpResponse AccountService::sealText(int httpStatus, const std::string& text, bool plain) {
    // A status outside 200 to 299 goes out plain whatever `plain` says, so clients can read errors
    // without the envelope key.
    if (plain || httpStatus < 200 || httpStatus > 299)
        return HttpResponse::json(httpStatus, text);
    // The whole answer text is encrypted, including any "status" member; outside the envelope only
    // the HTTP status shows.
    const auto sealed = envelope_.seal(text);
    return HttpResponse::json(
        httpStatus,
        nlohmann::ordered_json{{"v", 1}, {"iv", sealed.iv}, {"data", sealed.data}, {"tag", sealed.tag}}
            .dump());
}

} // namespace solvane::devstack
