/*
 * Builds two JSON documents from one table of nodes: the configuration for the core and the server
 * list that goes with it. Both functions take the tags from kNodes, so a node carries the same
 * text in the groups, in its own outbound and in the server list. The position in the table also
 * decides which relay address, edge port or edge name of the options belongs to a node. No state
 * is kept between calls, and the options must hold at least three edge ports and three edge names.
 */
#include "devstack/subscription_config.h"

namespace solvane::devstack {
namespace {

// The tag is the key by which the groups refer to an outbound; the country appears only in the
// server list.
struct Node {
    const char* tag;
    const char* country;
};

// Tags of the nodes, in configuration order.
constexpr Node kNodes[] = {
    {"香港 01", "HK"},       {"日本 01", "JP"},     {"美国 CDN 01", "US"},
    {"新加坡 CDN 02", "SG"}, {"韩国 CDN 03", "KR"},
};

} // namespace

nlohmann::ordered_json subscriptionConfig(const DevstackOptions& o, const std::string& delayTestUrl) {
    using json = nlohmann::ordered_json;
    // Groups name their members by tag, so the tags come from the same table as the outbounds
    // below; a row without its own outbound would leave the groups naming a missing member.
    json nodeTags = json::array();
    for (const auto& n : kNodes)
        nodeTags.push_back(n.tag);
    // The order is the automatic group, the five nodes, then "direct", seven members in all. The
    // automatic group has to be among them because it is the selector's default.
    json selectorMembers = json::array({"自动选择"});
    for (const auto& t : nodeTags)
        selectorMembers.push_back(t);
    selectorMembers.push_back("direct");

    json outbounds = json::array();
    outbounds.push_back(
        {{"type", "selector"}, {"tag", "节点选择"}, {"outbounds", selectorMembers}, {"default", "自动选择"}});
    outbounds.push_back({{"type", "urltest"},
                         {"tag", "自动选择"},
                         {"outbounds", nodeTags},
                         {"url", delayTestUrl},
                         {"interval", "10m"}});
    outbounds.push_back({{"type", "socks"},
                         {"tag", kNodes[0].tag},
                         {"server", o.socksRelayIp},
                         {"server_port", o.socksRelayPort},
                         {"version", "5"}});
    outbounds.push_back({{"type", "http"},
                         {"tag", kNodes[1].tag},
                         {"server", o.httpRelayIp},
                         {"server_port", o.httpRelayPort}});
    // Edge ports and names count from the first edge node, not from the first row: kNodes[2] takes
    // entry 0, kNodes[3] entry 1 and kNodes[4] entry 2.
    outbounds.push_back({{"type", "http"},
                         {"tag", kNodes[2].tag},
                         {"server", "2.2.2.2"},
                         {"server_port", o.edgePorts.at(0)},
                         {"tls", {{"enabled", true}, {"server_name", o.edgeServerNames.at(0)}}}});
    outbounds.push_back({{"type", "http"},
                         {"tag", kNodes[3].tag},
                         {"server", "2.2.2.2"},
                         {"server_port", o.edgePorts.at(1)},
                         {"tls", {{"enabled", true}, {"server_name", o.edgeServerNames.at(1)}}}});
    // This node has no tls block; its edge name travels in the Host header of the HTTP transport
    // instead of as a TLS server name.
    outbounds.push_back(
        {{"type", "http"},
         {"tag", kNodes[4].tag},
         {"server", "2.2.2.2"},
         {"server_port", o.edgePorts.at(2)},
         {"transport", {{"type", "http"}, {"headers", {{"Host", json::array({o.edgeServerNames.at(2)})}}}}}});
    outbounds.push_back({{"type", "dns"}, {"tag", "dns-out"}, {"server", "2.2.2.2"}});
    outbounds.push_back({{"type", "direct"}, {"tag", "direct"}});
    outbounds.push_back({{"type", "block"}, {"tag", "block"}});

    json ruleSets = json::array();
    // One name yields both tag and path: "geosite-cn" is read from files/rules/geosite-cn.srs. A
    // tag used in the route rules below must be in this list.
    for (const char* name :
         {"geosite-private", "geosite-cn", "geosite-geolocation-cn", "geosite-geolocation-!cn", "geoip-cn"})
        ruleSets.push_back({{"tag", name},
                            {"type", "local"},
                            {"format", "binary"},
                            {"path", std::string("files/rules/") + name + ".srs"}});

    return {{"log", {{"level", "info"}, {"timestamp", true}}},
            {"inbounds", json::array({{{"type", "mixed"},
                                       {"tag", "mixed-in"},
                                       {"listen", "127.0.0.1"},
                                       {"listen_port", o.mixedPort}}})},
            {"outbounds", outbounds},
            {"route",
             {{"rule_set", ruleSets},
              {"rules", json::array({{{"rule_set", json::array({"geosite-private"})}, {"outbound", "direct"}},
                                     {{"rule_set", json::array({"geosite-geolocation-!cn"})},
                                      {"outbound", "节点选择"}}})},
              {"final", "节点选择"}}}};
}

nlohmann::ordered_json subscriptionServers(const DevstackOptions& o, long long nowSec) {
    using json = nlohmann::ordered_json;
    json servers = json::array();
    // Both arrays are read with the index of kNodes, so a node that is added or moved needs the
    // same change in each. The ids are the index plus one, here 1 to 5.
    const std::string hosts[] = {o.socksRelayIp, o.httpRelayIp, "", "", ""};
    const std::string serverNames[] = {"", "", o.edgeServerNames.at(0), o.edgeServerNames.at(1),
                                       o.edgeServerNames.at(2)};
    for (std::size_t i = 0; i < std::size(kNodes); ++i)
        servers.push_back({{"id", i + 1},
                           {"name", kNodes[i].tag},
                           {"tags", json::array({kNodes[i].country})},
                           {"host", hosts[i]},
                           {"server_name", serverNames[i]},
                           {"last_check_at", nowSec - 60}});
    return servers;
}

} // namespace solvane::devstack
