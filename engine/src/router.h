#pragma once

#include "engine_config.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace solvane::engine {

// The outbounds of a service and the live choice of every group. Safe to use from any thread.
class Router {
public:
    explicit Router(EngineConfig config);

    const EngineConfig& config() const { return config_; }

    // Where proxied connections enter: the selector group (the one tagged "节点选择" when there are several),
    // else route.final, else the first outbound.
    const std::string& entryTag() const { return entry_; }

    enum class SelectResult { Done, UnknownGroup, NotMember };
    SelectResult select(const std::string& group, const std::string& member);
    void setUrlTestChoice(const std::string& group, const std::string& member);

    // The group's current member, empty for an outbound that is not a group.
    std::string now(const std::string& tag) const;

    // Follows groups from `tag` down to an outbound that carries traffic; the chain lists every tag passed,
    // the leaf first (as the control API shows chains).
    const Outbound& resolve(const std::string& tag, std::vector<std::string>* chain = nullptr) const;

    nlohmann::json proxyJson(const Outbound& outbound) const;
    nlohmann::json proxiesJson() const;

private:
    EngineConfig config_;
    std::string entry_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> choice_; // group tag -> member tag
};

} // namespace solvane::engine
