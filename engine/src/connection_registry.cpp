/*
 * Keeps one entry per open proxied connection, with its byte counters and the action that closes
 * it. A connection is added under a fresh id, reports its bytes by that id and is removed by it.
 * Closing only runs the stored action; taking the entry out is left to remove().
 */
#include "connection_registry.h"

#include <ctime>

namespace solvane::engine {

namespace {

std::string isoTime(std::chrono::system_clock::time_point when) {
    const auto seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // The text takes 20 characters and a terminator, as in "1970-01-01T00:00:00Z", so 32 bytes
    // suffice.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace

std::uint64_t ConnectionRegistry::add(ConnectionInfo info, std::function<void()> close) {
    // Ids start at 1 and are not reused after removal, so an old id cannot reach a newer
    // connection.
    const auto id = nextId_++;
    entries_.emplace(id, Entry{std::move(info), std::move(close)});
    return id;
}

void ConnectionRegistry::remove(std::uint64_t id) {
    entries_.erase(id);
}

void ConnectionRegistry::addBytes(std::uint64_t id, std::uint64_t up, std::uint64_t down) {
    const auto it = entries_.find(id);
    // Bytes reported after removal are dropped.
    if (it == entries_.end())
        return;
    it->second.info.upload += up;
    it->second.info.download += down;
}

bool ConnectionRegistry::close(std::uint64_t id) {
    const auto it = entries_.find(id);
    if (it == entries_.end())
        return false;
    // The action is copied because running it may remove the entry that holds it.
    auto action = it->second.close;
    action();
    return true;
}

void ConnectionRegistry::closeAll() {
    // Actions are collected first, since one that removes its entry would disturb a loop over the
    // map.
    std::vector<std::function<void()>> actions;
    for (const auto& [id, entry] : entries_)
        actions.push_back(entry.close);
    for (const auto& action : actions)
        action();
}

nlohmann::json ConnectionRegistry::toJson(std::uint64_t uploadTotal, std::uint64_t downloadTotal) const {
    auto list = nlohmann::json::array();
    for (const auto& [id, entry] : entries_) {
        const auto& info = entry.info;
        // Ids and ports are written as strings, the byte counters as numbers.
        list.push_back({{"id", std::to_string(id)},
                        {"metadata",
                         {{"network", "tcp"},
                          {"type", info.inboundType},
                          {"sourceIP", info.sourceIp},
                          {"sourcePort", std::to_string(info.sourcePort)},
                          {"host", info.host},
                          {"destinationPort", std::to_string(info.port)}}},
                        {"upload", info.upload},
                        {"download", info.download},
                        {"start", isoTime(info.start)},
                        {"chains", info.chains},
                        {"rule", "final"},
                        {"rulePayload", ""}});
    }
    return {{"downloadTotal", downloadTotal}, {"uploadTotal", uploadTotal}, {"connections", list}};
}

} // namespace solvane::engine
