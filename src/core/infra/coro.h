#pragma once

// Coroutine helpers on top of QCoro: a delay, a time limit on an awaited operation, and a result that many
// callers can await (the building block of memoised operations).
//
// Beware: QCoro 0.8's Task<T> moves from a non-const lvalue given to co_return, so `co_return member_;`
// empties the member. Return a copy (`co_return T(member_);`) of anything that outlives the coroutine.

#include <QCoroTask>
#include <QCoroTimer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

namespace solvane {

class TimeoutError : public std::runtime_error {
public:
    explicit TimeoutError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

inline QCoro::Task<> delay(std::chrono::milliseconds duration) {
    co_await QCoro::sleepFor(duration);
}

// A one-shot result that any number of coroutines can await; each receives a copy of the value or the error.
// The first setValue/setError wins; later ones are ignored.
template <class T> class Completion {
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    Completion() : state_(std::make_shared<State>()) {}

    bool isDone() const { return state_->result.index() != 0; }
    bool hasFailed() const { return state_->result.index() == 2; }

    bool setValue(Value value = Value{}) { return finish(Result{std::in_place_index<1>, std::move(value)}); }
    bool setError(std::exception_ptr error) {
        return finish(Result{std::in_place_index<2>, std::move(error)});
    }

    auto operator co_await() const { return Awaiter{state_}; }

private:
    using Result = std::variant<std::monostate, Value, std::exception_ptr>;
    struct State {
        Result result;
        std::vector<std::coroutine_handle<>> waiters;
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->result.index() != 0; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        T await_resume() const {
            if (state->result.index() == 2)
                std::rethrow_exception(std::get<2>(state->result));
            if constexpr (!std::is_void_v<T>)
                return std::get<1>(state->result);
        }
    };

    bool finish(Result result) {
        if (isDone())
            return false;
        state_->result = std::move(result);
        auto waiters = std::exchange(state_->waiters, {});
        const auto keepAlive = state_;
        for (auto handle : waiters)
            handle.resume();
        return true;
    }

    std::shared_ptr<State> state_;
};

namespace detail {

template <class T> QCoro::Task<> settle(QCoro::Task<T> task, Completion<T> completion) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            completion.setValue();
        } else {
            // A named value: g++ 12 can destroy the result of a co_await passed straight on as an argument
            // twice.
            typename Completion<T>::Value value = co_await std::move(task);
            completion.setValue(std::move(value));
        }
    } catch (...) {
        completion.setError(std::current_exception());
    }
}

} // namespace detail

// Runs an operation once; every caller that awaits the SharedTask gets the same outcome.
template <class T> class SharedTask {
public:
    explicit SharedTask(QCoro::Task<T> task) { detail::settle(std::move(task), completion_); }

    bool isDone() const { return completion_.isDone(); }
    bool hasFailed() const { return completion_.hasFailed(); }
    auto operator co_await() const { return completion_.operator co_await(); }

private:
    Completion<T> completion_;
};

// One operation at a time, shared: while one runs, every caller of run() awaits it; once it has finished
// (also when it finished at once), the next call starts a new one. Callers share the slot of the running
// operation, so a caller resumed after the SharedOperation is gone touches nothing freed.
template <class T> class SharedOperation {
public:
    template <class Start> QCoro::Task<T> run(Start start) {
        const auto slot = running_;
        if (!*slot)
            *slot = std::make_shared<SharedTask<T>>(start());
        const auto operation = *slot;
        std::exception_ptr failure;
        std::optional<typename Completion<T>::Value> value;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await *operation;
                value.emplace();
            } else {
                typename Completion<T>::Value result = co_await *operation; // named: see settle()
                value.emplace(std::move(result));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (*slot == operation)
            slot->reset();
        if (failure)
            std::rethrow_exception(failure);
        if constexpr (!std::is_void_v<T>)
            co_return std::move(*value);
    }

    bool isRunning() const { return *running_ && !(*running_)->isDone(); }

private:
    std::shared_ptr<std::shared_ptr<SharedTask<T>>> running_ =
        std::make_shared<std::shared_ptr<SharedTask<T>>>();
};

// Awaits `task` for at most `limit`; past it the caller gets TimeoutError("{what} timed out after {ms} ms")
// and the operation's own outcome, whenever it comes, is dropped.
template <class T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit, QString what) {
    Completion<T> completion;
    detail::settle(std::move(task), completion);
    if (!completion.isDone()) {
        auto timer = std::make_shared<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [completion, what, limit]() mutable {
            completion.setError(std::make_exception_ptr(
                TimeoutError(QStringLiteral("%1 timed out after %2 ms").arg(what).arg(limit.count()))));
        });
        timer->start(limit);
        co_return co_await completion;
    }
    co_return co_await completion;
}

} // namespace solvane
