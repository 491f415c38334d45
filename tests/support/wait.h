#pragma once

// Blocks a test until a coroutine finishes, running a nested event loop, and rethrows its error.
// (QCoro::waitFor never returns when the awaited task throws.)

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace solvane::test {

template <class T> T wait(QCoro::Task<T> task) {
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<T> inner, std::exception_ptr* failure)
        -> QCoro::Task<std::optional<std::conditional_t<std::is_void_v<T>, int, T>>> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                co_return 0;
            } else {
                co_return co_await std::move(inner);
            }
        } catch (...) {
            *failure = std::current_exception();
            co_return std::nullopt;
        }
    };
    auto result = QCoro::waitFor(guarded(std::move(task), &error));
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace solvane::test
