#pragma once

#include "asio.h"

#include <chrono>
#include <functional>
#include <memory>

namespace solvane::engine {

// Runs an action (usually closing a socket) when a time limit passes, unless the Deadline is gone first.
// Single-threaded use: the owning service runs its I/O on one thread.
class Deadline {
public:
    Deadline(const Executor& executor, std::chrono::milliseconds limit, std::function<void()> onExpire)
        : timer_(executor), state_(std::make_shared<State>()) {
        state_->onExpire = std::move(onExpire);
        timer_.expires_after(limit);
        timer_.async_wait([state = state_](boost::system::error_code ec) {
            if (ec || !state->onExpire)
                return;
            state->expired = true;
            auto action = std::move(state->onExpire);
            state->onExpire = nullptr;
            action();
        });
    }
    ~Deadline() {
        state_->onExpire = nullptr;
        timer_.cancel();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    bool expired() const { return state_->expired; }

private:
    struct State {
        bool expired = false;
        std::function<void()> onExpire;
    };
    asio::steady_timer timer_;
    std::shared_ptr<State> state_;
};

} // namespace solvane::engine
