/*
 * Turns the JSON configuration text into an EngineConfig, or throws ConfigError at the first
 * problem with a message that says where it lies. parseEngineConfig drives the work in a fixed
 * order: outbounds come first, because group members, the final outbound and the route rules are
 * all checked against the finished list, then inbounds, the route and the controller address.
 * Small typed readers fetch the single values, and most of them treat a null like a missing key.
 * Rule sets and route rules are only checked; of the route, just the final outbound is stored.
 */
#include "engine_config.h"

#include "common/rule_set_format.h"

#include <boost/asio/ip/address.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

namespace solvane::engine {

namespace {

using nlohmann::json;

// Being listed here only means that the configuration is accepted. A type without its own branch
// in parseOutbound, such as vmess, keeps just its tag and type, and its other settings are not
// looked at.
const std::set<std::string> kKnownOutboundTypes = {
    "direct",      "block",     "dns",    "selector",     "urltest",  "socks",     "http",
    "shadowsocks", "vmess",     "trojan", "vless",        "hysteria", "hysteria2", "tuic",
    "wireguard",   "shadowtls", "ssh",    "shadowsocksr", "tor",      "anytls"};

// A missing key, a null and an empty string all give an empty result, so callers that need a value
// test for empty themselves. The contains check must come first, since operator[] on a const json
// object must not be used with an absent key.
std::string optionalString(const json& object, const char* key, const std::string& where) {
    if (!object.contains(key) || object[key].is_null())
        return {};
    if (!object[key].is_string())
        throw ConfigError(where + ": '" + key + "' must be a string");
    return object[key].get<std::string>();
}

// Absent or null means false; a string such as "true" is an error and is not converted.
bool optionalBool(const json& object, const char* key, const std::string& where) {
    if (!object.contains(key) || object[key].is_null())
        return false;
    if (!object[key].is_boolean())
        throw ConfigError(where + ": '" + key + "' must be true or false");
    return object[key].get<bool>();
}

std::uint16_t requiredPort(const json& object, const char* key, const std::string& where) {
    if (!object.contains(key))
        throw ConfigError(where + ": '" + key + "' is missing");
    const auto& value = object[key];
    // A null fails here too, unlike in the optional readers, and so does 1080.0, which is not an
    // integer in JSON terms. The range is checked on the 64-bit value before narrowing, as 65536
    // would otherwise turn into port 0.
    if (!value.is_number_integer() || value.get<std::int64_t>() < 1 || value.get<std::int64_t>() > 65535)
        throw ConfigError(where + ": '" + key + "' must be a port number from 1 to 65535");
    return static_cast<std::uint16_t>(value.get<std::int64_t>());
}

// Returns a reference into parent, which must outlive it, or to a static empty object, so callers
// can read on without a null check. Here where is a ready-made prefix with its own colon, or empty
// at the top level, unlike in the scalar readers, which add the colon.
const json& objectMember(const json& parent, const char* key, const std::string& where) {
    static const json empty = json::object();
    if (!parent.contains(key) || parent[key].is_null())
        return empty;
    if (!parent[key].is_object())
        throw ConfigError(where + "'" + key + "' must be an object");
    return parent[key];
}

// The array counterpart of objectMember: a missing list comes back empty, and loops over it simply
// do nothing.
const json& arrayMember(const json& parent, const char* key, const std::string& where) {
    static const json empty = json::array();
    if (!parent.contains(key) || parent[key].is_null())
        return empty;
    if (!parent[key].is_array())
        throw ConfigError(where + "'" + key + "' must be an array");
    return parent[key];
}

// Checks one outbound on its own. Whether group members exist is left to parseEngineConfig, since
// a group may name an outbound that comes later in the list. Messages use the index until the tag
// is known, and the tag from then on.
Outbound parseOutbound(const json& item, std::size_t index) {
    std::string where = "outbounds[" + std::to_string(index) + "]";
    if (!item.is_object())
        throw ConfigError(where + ": must be an object");
    Outbound out;
    out.tag = optionalString(item, "tag", where);
    if (out.tag.empty())
        throw ConfigError(where + ": 'tag' is missing or empty");
    where = "outbound '" + out.tag + "'";
    out.type = optionalString(item, "type", where);
    if (out.type.empty())
        throw ConfigError(where + ": 'type' is missing");
    if (!kKnownOutboundTypes.contains(out.type))
        throw ConfigError(where + ": unknown outbound type '" + out.type + "'");

    if (out.isGroup()) {
        const auto& members = arrayMember(item, "outbounds", where + ": ");
        for (const auto& member : members) {
            if (!member.is_string() || member.get<std::string>().empty())
                throw ConfigError(where + ": every member in 'outbounds' must be a non-empty tag");
            out.members.push_back(member.get<std::string>());
        }
        // A missing 'outbounds' list arrives here as an empty one, so this single test covers both
        // cases and each parsed group has at least one member.
        if (out.members.empty())
            throw ConfigError(where + ": a " + out.type + " group needs at least one member in 'outbounds'");
        if (out.type == "selector") {
            out.defaultMember = optionalString(item, "default", where);
            // An empty default means that none was given, which is allowed; a given one must match
            // a member exactly.
            if (!out.defaultMember.empty() &&
                std::find(out.members.begin(), out.members.end(), out.defaultMember) == out.members.end())
                throw ConfigError(where + ": default '" + out.defaultMember +
                                  "' is not a member of the group");
        } else {
            // Kept as plain text; the address is not parsed or checked at this point.
            out.testUrl = optionalString(item, "url", where);
        }
    } else if (out.type == "socks" || out.type == "http") {
        out.server = optionalString(item, "server", where);
        if (out.server.empty())
            throw ConfigError(where + ": 'server' is missing");
        out.serverPort = requiredPort(item, "server_port", where);
        out.username = optionalString(item, "username", where);
        out.password = optionalString(item, "password", where);
        if (out.type == "socks") {
            // The version has to be the string "5" or be left out. A numeric 5 is already refused
            // by optionalString.
            const auto version = optionalString(item, "version", where);
            if (!version.empty() && version != "5")
                throw ConfigError(where + ": only SOCKS version 5 is supported, not '" + version + "'");
        }
        // Without a 'tls' object the reads below work on an empty one and give disabled, no server
        // name and not insecure.
        const auto& tls = objectMember(item, "tls", where + ": ");
        out.tls.enabled = optionalBool(tls, "enabled", where + " tls");
        out.tls.serverName = optionalString(tls, "server_name", where + " tls");
        out.tls.insecure = optionalBool(tls, "insecure", where + " tls");
        // Only an enabled TLS section is refused for socks; one with 'enabled' false passes.
        if (out.tls.enabled && out.type == "socks")
            throw ConfigError(where + ": TLS is not supported for socks outbounds");
    }
    return out;
}

// Depth-first search over the groups. A tag not seen yet reads as 0, because the map creates
// missing entries with that value. All members must exist before this runs, as the result of find
// is used directly. For A with member B and B with member A, A and B are both marked 1 when B
// reaches A again, and the error names B and its member A.
void checkGroupCycles(const EngineConfig& config) {
    std::map<std::string, int> state; // 1 visiting, 2 done
    std::function<void(const Outbound&)> visit = [&](const Outbound& outbound) {
        state[outbound.tag] = 1;
        for (const auto& member : outbound.members) {
            const auto* next = config.find(member);
            // Only groups have members, so any other outbound ends the path.
            if (!next->isGroup())
                continue;
            if (state[member] == 1)
                throw ConfigError("outbound '" + outbound.tag + "': group member '" + member +
                                  "' leads back to the group (a loop of groups)");
            // A group already marked 2 is passed over. If A holds B and C and both hold D, D is
            // visited once and is not taken for a loop.
            if (state[member] == 0)
                visit(*next);
        }
        state[outbound.tag] = 2;
    };
    // Each unvisited group is a starting point, since a loop need not be reachable from the first
    // group.
    for (const auto& outbound : config.outbounds)
        if (outbound.isGroup() && state[outbound.tag] == 0)
            visit(outbound);
}

// Inbound tags are optional, and only those that are not empty must be unique. They are kept in a
// set of their own, so an inbound may share its tag with an outbound.
void parseInbounds(const json& root, EngineConfig& config) {
    const auto& inbounds = arrayMember(root, "inbounds", "");
    std::set<std::string> tags;
    for (std::size_t i = 0; i < inbounds.size(); ++i) {
        const auto& item = inbounds[i];
        std::string where = "inbounds[" + std::to_string(i) + "]";
        if (!item.is_object())
            throw ConfigError(where + ": must be an object");
        Inbound in;
        in.tag = optionalString(item, "tag", where);
        if (!in.tag.empty()) {
            if (!tags.insert(in.tag).second)
                throw ConfigError("inbound '" + in.tag + "': the tag is used twice");
            where = "inbound '" + in.tag + "'";
        }
        // The tag has been recorded by now, so even a tun inbound, which is dropped next, reserves
        // its tag against duplicates. Its listen settings are not checked.
        in.type = optionalString(item, "type", where);
        if (in.type == "tun")
            continue; // accepted, never created: this core does not touch interfaces or routes
        if (in.type != "mixed" && in.type != "socks" && in.type != "http")
            throw ConfigError(where + ": unsupported inbound type '" + in.type + "'");
        in.listen = optionalString(item, "listen", where);
        if (in.listen.empty())
            throw ConfigError(where + ": 'listen' is missing");
        // The error_code overload reports bad text without throwing, which lets the message name
        // the inbound. Host names such as localhost are refused, as nothing is resolved here.
        boost::system::error_code ec;
        boost::asio::ip::make_address(in.listen, ec);
        if (ec)
            throw ConfigError(where + ": 'listen' must be an IP address, not '" + in.listen + "'");
        in.listenPort = requiredPort(item, "listen_port", where);
        config.inbounds.push_back(std::move(in));
    }
}

// Reads and decodes the whole file only to prove that it can be used; the decoded rules are thrown
// away.
void checkRuleSetFile(const std::string& tag, const std::filesystem::path& path) {
    const std::string where = "rule set '" + tag + "'";
    // With an error_code, a path that cannot be examined counts as not being a regular file, and
    // no filesystem exception gets past the ConfigError below.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw ConfigError(where + ": file '" + path.string() + "' does not exist");
    // Binary mode keeps the bytes unchanged on platforms that translate line endings in text mode.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw ConfigError(where + ": file '" + path.string() + "' cannot be read");
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    try {
        ruleset::decode(bytes);
    } catch (const std::exception& error) {
        throw ConfigError(where + ": file '" + path.string() + "' is not a valid rule set: " + error.what());
    }
}

// Needs the complete outbound list in config, because the final outbound and the rules are looked
// up there. Rule sets are read before rules so that ruleSetTags is full when the rules refer to
// it.
void parseRoute(const json& root, EngineConfig& config, const std::filesystem::path& workingDir) {
    const auto& route = objectMember(root, "route", "");
    config.finalOutbound = optionalString(route, "final", "route");
    if (!config.finalOutbound.empty() && !config.find(config.finalOutbound))
        throw ConfigError("route: final outbound '" + config.finalOutbound + "' does not exist");

    std::set<std::string> ruleSetTags;
    const auto& ruleSets = arrayMember(route, "rule_set", "route: ");
    for (std::size_t i = 0; i < ruleSets.size(); ++i) {
        const auto& item = ruleSets[i];
        std::string where = "route.rule_set[" + std::to_string(i) + "]";
        if (!item.is_object())
            throw ConfigError(where + ": must be an object");
        const auto tag = optionalString(item, "tag", where);
        if (tag.empty())
            throw ConfigError(where + ": 'tag' is missing");
        where = "rule set '" + tag + "'";
        if (!ruleSetTags.insert(tag).second)
            throw ConfigError(where + ": the tag is used twice");
        const auto type = optionalString(item, "type", where);
        if (type == "local") {
            const auto pathText = optionalString(item, "path", where);
            if (pathText.empty())
                throw ConfigError(where + ": 'path' is missing");
            // JSON strings are UTF-8, and u8path reads them as such whatever the platform's narrow
            // encoding is.
            std::filesystem::path path = std::filesystem::u8path(pathText);
            // With a working directory of /data, sets/a.bin becomes /data/sets/a.bin; an absolute
            // path is used as it stands.
            if (path.is_relative())
                path = workingDir / path;
            checkRuleSetFile(tag, path);
        } else if (type != "remote") {
            // A remote rule set passes with its tag alone, and rules may refer to it; nothing is
            // downloaded or checked for it here.
            throw ConfigError(where + ": unsupported rule-set type '" + type + "'");
        }
    }

    const auto& rules = arrayMember(route, "rules", "route: ");
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const auto& rule = rules[i];
        const std::string where = "route.rules[" + std::to_string(i) + "]";
        if (!rule.is_object())
            throw ConfigError(where + ": must be an object");
        const auto outbound = optionalString(rule, "outbound", where);
        // A rule without an outbound is accepted; only a name that is given has to exist.
        if (!outbound.empty() && !config.find(outbound))
            throw ConfigError(where + ": outbound '" + outbound + "' does not exist");
        // A null counts as present here, so it ends in the error about a tag or a list of tags.
        if (rule.contains("rule_set")) {
            const auto& refs = rule["rule_set"];
            // A single tag and a list are brought into one form. A list entry that is not a string
            // becomes an empty name, which can never match because empty rule-set tags were
            // refused above, so it fails the check below.
            std::vector<std::string> names;
            if (refs.is_string())
                names.push_back(refs.get<std::string>());
            else if (refs.is_array())
                for (const auto& ref : refs)
                    names.push_back(ref.is_string() ? ref.get<std::string>() : std::string());
            else
                throw ConfigError(where + ": 'rule_set' must be a tag or a list of tags");
            for (const auto& name : names)
                if (!ruleSetTags.contains(name))
                    throw ConfigError(where + ": rule set '" + name + "' is not defined in route.rule_set");
        }
    }
}

} // namespace

// A linear search that returns null when nothing matches. The pointer leads into the outbounds
// vector and is no longer valid once that vector grows or is moved from element by element, so
// take it only after the list is complete.
const Outbound* EngineConfig::find(const std::string& tag) const {
    for (const auto& outbound : outbounds)
        if (outbound.tag == tag)
            return &outbound;
    return nullptr;
}

ControllerAddress parseHostPort(const std::string& text, const std::string& what) {
    std::string host;
    std::string port;
    // IPv6 addresses need brackets: [::1]:9090 gives host ::1 and port 9090. The closing bracket
    // must be followed directly by a colon.
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            throw ConfigError(what + ": '" + text + "' is not host:port");
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        // Exactly one colon is allowed without brackets, so ::1:9090 is refused, as its split into
        // host and port would be ambiguous.
        if (colon == std::string::npos || text.find(':') != colon)
            throw ConfigError(what + ": '" + text + "' is not host:port");
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // A text such as :9090 means the loopback address, not all interfaces.
    if (host.empty())
        host = "127.0.0.1";
    boost::system::error_code ec;
    boost::asio::ip::make_address(host, ec);
    if (ec)
        throw ConfigError(what + ": host '" + host + "' is not an IP address");
    // The order of the tests matters: with at most five digits and nothing else, std::stoi can
    // neither throw nor overflow. Leading zeros are accepted, so 00080 is port 80.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) < 1 || std::stoi(port) > 65535)
        throw ConfigError(what + ": port '" + port + "' is not a number from 1 to 65535");
    return {host, static_cast<std::uint16_t>(std::stoi(port))};
}

// The working directory is used only to resolve relative rule-set paths. The result is returned
// only when every check has passed, so callers never see a half-filled configuration.
EngineConfig parseEngineConfig(const std::string& text, const std::filesystem::path& workingDir) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& error) {
        throw ConfigError(std::string("configuration is not valid JSON: ") + error.what());
    }
    if (!root.is_object())
        throw ConfigError("configuration must be a JSON object");

    // The readers report the expected mistakes as ConfigError; this outer block also turns any
    // other error from the JSON library into one, so callers have a single type to handle.
    try {
        EngineConfig config;
        std::set<std::string> tags;
        const auto& outbounds = arrayMember(root, "outbounds", "");
        for (std::size_t i = 0; i < outbounds.size(); ++i) {
            auto outbound = parseOutbound(outbounds[i], i);
            if (!tags.insert(outbound.tag).second)
                throw ConfigError("outbound '" + outbound.tag + "': the tag is used twice");
            config.outbounds.push_back(std::move(outbound));
        }
        // With no outbounds given, one direct outbound is added before the checks below, so the
        // list is never empty and a route may name "direct" as its final outbound.
        if (config.outbounds.empty()) {
            Outbound direct;
            direct.type = "direct";
            direct.tag = "direct";
            config.outbounds.push_back(direct);
        }
        // Runs once the list is complete, so the order of outbounds in the file does not matter,
        // and before checkGroupCycles, which relies on each member being found.
        for (const auto& outbound : config.outbounds)
            for (const auto& member : outbound.members)
                if (!config.find(member))
                    throw ConfigError("outbound '" + outbound.tag + "': member '" + member +
                                      "' does not exist");
        checkGroupCycles(config);

        parseInbounds(root, config);
        parseRoute(root, config, workingDir);

        const auto& experimental = objectMember(root, "experimental", "");
        if (experimental.contains("clash_api")) {
            const auto& clash = objectMember(experimental, "clash_api", "experimental: ");
            const auto controller = optionalString(clash, "external_controller", "experimental.clash_api");
            // Without an address, config.controller keeps its initial value; the secret is read
            // either way.
            if (!controller.empty())
                config.controller = parseHostPort(controller, "experimental.clash_api.external_controller");
            config.secret = optionalString(clash, "secret", "experimental.clash_api");
        }
        return config;
    } catch (const json::exception& error) {
        throw ConfigError(std::string("configuration cannot be read: ") + error.what());
    }
}

} // namespace solvane::engine
