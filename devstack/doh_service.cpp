/*
 * Answers DNS lookups in JSON for one known host taken from the options. handle checks the path,
 * then the 503 mode, then the query, and builds its answer afresh on each call, so a setMode call
 * shows in the next request. The options are held by reference and must outlive the service.
 */
#include "devstack/doh_service.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace solvane::devstack {

DohService::DohService(const DevstackOptions& options) : options_(options) {
    setMode(options.dohMode);
}

void DohService::setMode(const std::string& mode) {
    if (mode != "normal" && mode != "cname" && mode != "empty" && mode != "503")
        throw std::invalid_argument("unknown DoH mode '" + mode + "' (normal, cname, empty, 503)");
    mode_ = mode;
}

HttpResponse DohService::handle(const HttpRequest& request) const {
    using json = nlohmann::ordered_json;
    const std::string path = request.path();
    if (path != "/resolve" && path != "/dns-query")
        return HttpResponse::json(404, R"({"error":"not found"})");
    if (mode_ == "503")
        return HttpResponse::json(503, R"({"error":"service unavailable"})");
    auto params = request.queryParams();
    std::string name = params["name"];
    // Host names ignore case and may end in a root dot. Both are evened out here because the
    // comparison below is exact, which also means the configured fallback host must be lower case
    // without a final dot.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    const std::string type = params.count("type") ? params["type"] : "A";
    if (name.empty())
        return HttpResponse::json(400, R"({"error":"name is required"})");
    // Types other than A and AAAA become 0. For the fallback host, they and AAAA get Status 0
    // without an Answer: the name exists but has no such record.
    const int qtype = (type == "A" || type == "1") ? 1 : (type == "AAAA" || type == "28") ? 28 : 0;

    json answer{{"Status", 0},
                {"TC", false},
                {"RD", true},
                {"RA", true},
                {"AD", false},
                {"CD", false},
                {"Question", json::array({{{"name", name + "."}, {"type", qtype}}})}};
    if (name != options_.fallbackHost) {
        answer["Status"] = 3;
    } else if (mode_ != "empty" && qtype == 1) {
        json records = json::array();
        std::string owner = name + ".";
        // The A records must hang off the alias, so owner moves on: for host x the chain is x. to
        // edge-x. to the addresses.
        if (mode_ == "cname") {
            const std::string target = "edge-" + name + ".";
            records.push_back({{"name", owner}, {"type", 5}, {"TTL", 60}, {"data", target}});
            owner = target;
        }
        for (const auto& ip : options_.fallbackIps)
            records.push_back({{"name", owner}, {"type", 1}, {"TTL", 60}, {"data", ip}});
        answer["Answer"] = records;
    }
    return HttpResponse::json(200, answer.dump());
}

} // namespace solvane::devstack
