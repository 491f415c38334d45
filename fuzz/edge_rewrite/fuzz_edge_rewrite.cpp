// Subscriptions as the edge optimisation plans and rewrites them: which outbounds get an edge address.
#include "edge/edge_plan.h"
#include "utils/peer_json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto config = solvane::parsePeerJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (config.is_discarded())
        return 0;
    const auto plan = solvane::planEdgeRewrite(config);
    if (!plan)
        return 0;
    // Outbound indexes across all groups; a set, so that an index named twice counts once.
    std::set<std::size_t> planned;
    for (const auto& group : plan->groups) {
        if (group.outbounds.empty())
            std::abort();
        planned.insert(group.outbounds.begin(), group.outbounds.end());
    }
    if (planned.size() > static_cast<std::size_t>(plan->total))
        std::abort();
    // A full copy taken before the rewriting, which changes config in place.
    const auto before = config;
    int rewritten = 0;
    for (const auto& group : plan->groups)
        rewritten += solvane::rewriteEdgeGroup(config, group, QStringLiteral("127.0.0.9"));
    // Groups {0, 2} and {5} must report three rewrites in all. A lower sum means a planned
    // outbound was missed, a higher one that something was counted twice.
    if (rewritten != static_cast<int>(planned.size()))
        std::abort();
    // Only the planned outbounds change, and only their "server".
    const auto& outbounds = config["outbounds"];
    for (std::size_t i = 0; i < outbounds.size(); ++i) {
        auto expected = before["outbounds"][i];
        // The expected outbound is built from the old one, so a lost or added field shows up as
        // well as a wrong address.
        if (planned.count(i))
            expected["server"] = "127.0.0.9";
        if (outbounds[i] != expected)
            std::abort();
    }
    (void)config.dump();
    return 0;
}
