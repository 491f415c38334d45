#pragma once

// Stopping work that runs on across waits: the owner keeps a CancelToken and cancels it; the work holds a
// copy (copies share one flag) and checks it after each co_await, before it touches anything it does not own.
// A wait that should end as soon as the token is cancelled registers with onCancel. Cancelled work ends with
// OperationCancelled.

#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>

namespace solvane {

class OperationCancelled : public std::runtime_error {
public:
    OperationCancelled() : std::runtime_error("operation cancelled") {}
};

class CancelToken {
public:
    using Registration = std::unique_ptr<std::stop_callback<std::function<void()>>>;

    void cancel() { source_.request_stop(); }
    bool isCancelled() const { return source_.stop_requested(); }
    void throwIfCancelled() const {
        if (isCancelled())
            throw OperationCancelled();
    }
    // Runs `action` once, inside cancel() (at once when the token is already cancelled), unless the
    // returned registration has been destroyed before. The action must not throw.
    [[nodiscard]] Registration onCancel(std::function<void()> action) const {
        return std::make_unique<std::stop_callback<std::function<void()>>>(source_.get_token(),
                                                                           std::move(action));
    }

private:
    std::stop_source source_;
};

} // namespace solvane
