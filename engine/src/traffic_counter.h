#pragma once

#include <atomic>
#include <cstdint>

namespace solvane::engine {

// Running totals of the bytes the inbounds relayed: up is client to target, down the way back.
class TrafficCounter {
public:
    void addUp(std::uint64_t bytes) { up_.fetch_add(bytes, std::memory_order_relaxed); }
    void addDown(std::uint64_t bytes) { down_.fetch_add(bytes, std::memory_order_relaxed); }
    std::uint64_t up() const { return up_.load(std::memory_order_relaxed); }
    std::uint64_t down() const { return down_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> up_{0};
    std::atomic<std::uint64_t> down_{0};
};

} // namespace solvane::engine
