#pragma once

// Stopping work that runs on across waits: the owner keeps a CancelToken and cancels it; the work holds a
// copy (copies share one flag) and checks it after each co_await, before it touches anything it does not own.
// Cancelled work ends with OperationCancelled.

#include <memory>
#include <stdexcept>

namespace solvane {

class OperationCancelled : public std::runtime_error {
public:
    OperationCancelled() : std::runtime_error("operation cancelled") {}
};

class CancelToken {
public:
    void cancel() { *cancelled_ = true; }
    bool isCancelled() const { return *cancelled_; }
    void throwIfCancelled() const {
        if (*cancelled_)
            throw OperationCancelled();
    }

private:
    std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
};

} // namespace solvane
