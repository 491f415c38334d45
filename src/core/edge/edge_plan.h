#pragma once

// Which outbounds of a subscription the edge optimisation rewrites: every outbound object whose "server" is
// the placeholder "2.2.2.2" and that is not a DNS outbound, grouped by port, each group with the server name
// its edge addresses are tested with.

#include <nlohmann/json.hpp>

#include <QString>

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

namespace solvane {

struct EdgePortGroup {
    int port = 0;
    std::vector<std::size_t> outbounds; // indices into "outbounds"
};

struct EdgePlan {
    int total = 0;                       // placeholder outbounds that are not DNS outbounds
    std::vector<EdgePortGroup> groups;   // those with a test server name, by port in order of appearance
    std::map<QString, QString> sniByTag; // test server name by outbound tag
};

// The plan for `config`; none when it has no "outbounds" list. Logs each skipped outbound.
std::optional<EdgePlan> planEdgeRewrite(const nlohmann::ordered_json& config);

// Puts `address` as "server" into the group's outbounds of `config` (planned from it), logging each one.
// Answers how many were rewritten.
int rewriteEdgeGroup(nlohmann::ordered_json& config, const EdgePortGroup& group, const QString& address);

} // namespace solvane
