#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace solvane::engine {

// What the control API shows about one proxied connection.
struct ConnectionInfo {
    std::string inboundType; // "SOCKS5", "HTTP Connect" or "HTTP"
    std::string host;
    std::uint16_t port = 0;
    std::string sourceIp;
    std::uint16_t sourcePort = 0;
    std::vector<std::string> chains;
    std::chrono::system_clock::time_point start;
    std::uint64_t upload = 0;
    std::uint64_t download = 0;
};

// The open proxied connections of a service. Used on the service's I/O thread only.
class ConnectionRegistry {
public:
    std::uint64_t add(ConnectionInfo info, std::function<void()> close);
    void remove(std::uint64_t id);
    void addBytes(std::uint64_t id, std::uint64_t up, std::uint64_t down);

    // Closes the connection; false when there is none with that id.
    bool close(std::uint64_t id);
    void closeAll();
    std::size_t size() const { return entries_.size(); }

    nlohmann::json toJson(std::uint64_t uploadTotal, std::uint64_t downloadTotal) const;

private:
    struct Entry {
        ConnectionInfo info;
        std::function<void()> close;
    };
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, Entry> entries_;
};

} // namespace solvane::engine
