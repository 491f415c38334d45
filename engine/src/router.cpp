/*
 * Keeps the outbounds of a configuration together with the current member of each group, and
 * answers which outbound a tag leads to. The constructor fills the first choices and the entry
 * tag; select() and setUrlTestChoice() change choices later, and resolve() and the JSON methods
 * read them through now(). The mutex guards only the choice map, because the configuration and the
 * entry tag do not change after construction.
 */
#include "router.h"

namespace solvane::engine {

namespace {

std::string clashTypeName(const std::string& type) {
    static const std::map<std::string, std::string> names = {{"direct", "Direct"},
                                                             {"block", "Reject"},
                                                             {"dns", "DNS"},
                                                             {"selector", "Selector"},
                                                             {"urltest", "URLTest"},
                                                             {"socks", "Socks"},
                                                             {"http", "HTTP"},
                                                             {"shadowsocks", "Shadowsocks"},
                                                             {"vmess", "VMess"},
                                                             {"trojan", "Trojan"},
                                                             {"vless", "VLESS"},
                                                             {"hysteria", "Hysteria"},
                                                             {"hysteria2", "Hysteria2"},
                                                             {"tuic", "TUIC"},
                                                             {"wireguard", "WireGuard"}};
    const auto it = names.find(type);
    // A type missing from the table is shown under its own name.
    return it != names.end() ? it->second : type;
}

} // namespace

// Needs a configuration with at least one outbound, and at least one member in each urltest group
// and each selector without a default, because front() is called on those lists unchecked.
Router::Router(EngineConfig config) : config_(std::move(config)) {
    for (const auto& outbound : config_.outbounds) {
        if (outbound.type == "selector")
            choice_[outbound.tag] =
                outbound.defaultMember.empty() ? outbound.members.front() : outbound.defaultMember;
        else if (outbound.type == "urltest")
            choice_[outbound.tag] = outbound.members.front();
    }
    const Outbound* selector = nullptr;
    for (const auto& outbound : config_.outbounds) {
        if (outbound.type != "selector")
            continue;
        // The first selector is taken, then replaced only by one with this tag. With selectors A,
        // 节点选择 and B in that order, A is picked first, 节点选择 replaces it and B changes nothing.
        if (!selector || outbound.tag == "节点选择")
            selector = &outbound;
    }
    if (selector)
        entry_ = selector->tag;
    else if (!config_.finalOutbound.empty())
        entry_ = config_.finalOutbound;
    else
        entry_ = config_.outbounds.front().tag;
}

// Only selector groups can be switched here; a urltest group gives UnknownGroup. A refused call
// leaves the old choice in place.
Router::SelectResult Router::select(const std::string& group, const std::string& member) {
    const auto* outbound = config_.find(group);
    if (!outbound || outbound->type != "selector")
        return SelectResult::UnknownGroup;
    if (std::find(outbound->members.begin(), outbound->members.end(), member) == outbound->members.end())
        return SelectResult::NotMember;
    std::lock_guard lock(mutex_);
    choice_[group] = member;
    return SelectResult::Done;
}

// Stores the member without checking group or membership, so the caller must pass a valid pair.
void Router::setUrlTestChoice(const std::string& group, const std::string& member) {
    std::lock_guard lock(mutex_);
    choice_[group] = member;
}

// Returns a copy, so the result stays valid after the lock is released.
std::string Router::now(const std::string& tag) const {
    std::lock_guard lock(mutex_);
    const auto it = choice_.find(tag);
    return it != choice_.end() ? it->second : std::string();
}

// The returned reference points into `config_` and is valid as long as the router. The lock is
// taken anew for each group by now(), so a choice changed during the walk can affect its later
// steps.
const Outbound& Router::resolve(const std::string& tag, std::vector<std::string>* chain) const {
    const Outbound* current = config_.find(tag);
    std::vector<std::string> passed;
    // Group loops are refused when the configuration is read, so this walk ends.
    while (current && current->isGroup()) {
        passed.push_back(current->tag);
        current = config_.find(now(current->tag));
    }
    // An unknown tag, or a group whose member is not found, ends at the first outbound.
    if (!current)
        current = &config_.outbounds.front();
    if (chain) {
        // The leaf goes first and the groups follow in reverse order of the walk: going from A
        // through B to the leaf C gives C, B, A.
        chain->assign(1, current->tag);
        chain->insert(chain->end(), passed.rbegin(), passed.rend());
    }
    return *current;
}

nlohmann::json Router::proxyJson(const Outbound& outbound) const {
    nlohmann::json proxy = {{"name", outbound.tag},
                            {"type", clashTypeName(outbound.type)},
                            {"udp", false},
                            {"history", nlohmann::json::array()}};
    if (outbound.isGroup()) {
        proxy["now"] = now(outbound.tag);
        proxy["all"] = outbound.members;
    }
    return proxy;
}

nlohmann::json Router::proxiesJson() const {
    nlohmann::json proxies = nlohmann::json::object();
    for (const auto& outbound : config_.outbounds)
        proxies[outbound.tag] = proxyJson(outbound);
    return {{"proxies", proxies}};
}

} // namespace solvane::engine
