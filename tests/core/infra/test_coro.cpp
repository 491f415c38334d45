/*
 * Exercises the coroutine helpers on a running Qt event loop: a delay, a timeout wrapper, work
 * shared by several callers and a completion that is settled by hand. Small coroutines supply a
 * late value, a late side effect and a late failure. test::wait drives the loop until a task ends,
 * then returns its result or rethrows its exception. QCoro tasks start running when they are
 * called, so a task makes progress even while nobody awaits it.
 */
#include "infra/coro.h"

#include "support/wait.h"
#include <QCoroTask>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace solvane;
using namespace std::chrono_literals;

namespace {

QCoro::Task<int> answerAfter(std::chrono::milliseconds wait, int value, int* runs = nullptr) {
    // Counted before the first suspension, so a second start would show up even if it never
    // finished.
    if (runs)
        ++*runs;
    co_await delay(wait);
    co_return value;
}

QCoro::Task<int> markAfter(std::chrono::milliseconds wait, bool* finished) {
    co_await delay(wait);
    *finished = true;
    co_return 1;
}

// The error is thrown after the suspension, so it reaches the caller through the task and not at
// the call itself.
QCoro::Task<int> failAfter(std::chrono::milliseconds wait) {
    co_await delay(wait);
    throw std::runtime_error("peer hung up");
}

} // namespace

TEST(Coro, DelayWaitsOnTheEventLoop) {
    QElapsedTimer clock;
    clock.start();
    test::wait(delay(30ms));
    // The limit is 25 and not 30 to leave room for a timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), 25);
}

TEST(Coro, WithTimeoutPassesResultsAndErrorsThrough) {
    EXPECT_EQ(test::wait(withTimeout(answerAfter(5ms, 42), 1000ms, QStringLiteral("answer"))), 42);
    EXPECT_EQ(test::wait(withTimeout(answerAfter(0ms, 5), 1000ms, QStringLiteral("ready"))), 5);
    EXPECT_THROW(test::wait(withTimeout(failAfter(5ms), 1000ms, QStringLiteral("fail"))), std::runtime_error);
}

TEST(Coro, WithTimeoutGivesUpAtTheLimitAndDropsTheLateResult) {
    bool finished = false;
    try {
        test::wait(withTimeout(markAfter(1000ms, &finished), 20ms, QStringLiteral("GET /version")));
        FAIL() << "no timeout";
    } catch (const TimeoutError& e) {
        EXPECT_STREQ(e.what(), "GET /version timed out after 20 ms");
    }
    // The operation needs 1000 ms and the limit is 20 ms, so the flag is still unset. The loop
    // that follows also keeps this local alive until the abandoned coroutine has written through
    // its pointer.
    EXPECT_FALSE(finished);
    // The abandoned operation still finishes on its own; its result goes nowhere.
    while (!finished)
        test::wait(delay(50ms));
}

TEST(Coro, SharedTaskRunsOnceForEveryCaller) {
    int runs = 0;
    SharedTask<int> shared(answerAfter(20ms, 9, &runs));
    // The lambda captures nothing and takes the handle by value, so each coroutine frame owns what
    // it needs after the call returns.
    auto awaitShared = [](SharedTask<int> task) -> QCoro::Task<int> { co_return co_await task; };
    auto first = awaitShared(shared);
    auto second = awaitShared(shared);
    EXPECT_EQ(test::wait(std::move(first)), 9);
    EXPECT_EQ(test::wait(std::move(second)), 9);
    EXPECT_TRUE(shared.isDone());
    EXPECT_EQ(test::wait(awaitShared(shared)), 9); // a late caller gets the stored result
    EXPECT_EQ(runs, 1);
}

TEST(Coro, SharedTaskHandsTheSameErrorToEveryCaller) {
    SharedTask<int> shared(failAfter(5ms));
    auto awaitShared = [](SharedTask<int> task) -> QCoro::Task<int> { co_return co_await task; };
    EXPECT_THROW(test::wait(awaitShared(shared)), std::runtime_error);
    EXPECT_TRUE(shared.hasFailed());
    EXPECT_THROW(test::wait(awaitShared(shared)), std::runtime_error);
}

TEST(Coro, SharedOperationCallersMayOutliveIt) {
    auto operation = std::make_unique<SharedOperation<int>>();
    auto first = operation->run([] { return answerAfter(20ms, 7); });
    // This call joins the operation already in flight, which is why both callers get 7 and the 8
    // of its own function never appears.
    auto second = operation->run([] { return answerAfter(20ms, 8); });
    EXPECT_TRUE(operation->isRunning());
    operation.reset(); // both callers are resumed after it is gone
    EXPECT_EQ(test::wait(std::move(first)), 7);
    EXPECT_EQ(test::wait(std::move(second)), 7);
}

TEST(Coro, CompletionKeepsTheFirstOutcome) {
    Completion<void> done;
    EXPECT_TRUE(done.setValue());
    // The refused outcome is reported by the return value, and the later wait must not throw.
    EXPECT_FALSE(done.setError(std::make_exception_ptr(std::runtime_error("late"))));
    auto awaitDone = [](Completion<void> c) -> QCoro::Task<> { co_await c; };
    EXPECT_NO_THROW(test::wait(awaitDone(done)));
}
