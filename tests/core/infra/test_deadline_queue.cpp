// One timer for many deadlines: actions run in deadline order, removed ones never run, actions may add and
// remove others, and an action may destroy the queue itself.
#include "infra/deadline_queue.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace solvane;
using namespace std::chrono_literals;

namespace {

TEST(DeadlineQueue, ActionsRunOnceInDeadlineOrderAndRemovedOnesNever) {
    // The deadlines are added as 60, 10, 30 and 0 ms, so running them in order of insertion would
    // fail. With 10 removed, the expected run is 0, 30, 60.
    DeadlineQueue queue;
    std::vector<int> ran;
    queue.add(60ms, [&] { ran.push_back(60); });
    const auto removed = queue.add(10ms, [&] { ran.push_back(10); });
    queue.add(30ms, [&] { ran.push_back(30); });
    queue.add(0ms, [&] { ran.push_back(0); });
    queue.remove(removed);
    // Removing the same id twice or an unknown one changes nothing: four added less one removed
    // leaves 3.
    queue.remove(removed);
    queue.remove(12345);
    EXPECT_EQ(queue.size(), 3u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 3; }, 5000));
    EXPECT_EQ(ran, (std::vector<int>{0, 30, 60}));
    EXPECT_EQ(queue.size(), 0u);
    QTest::qWait(30);
    EXPECT_EQ(ran.size(), 3u);
}

TEST(DeadlineQueue, AnActionMayAddEarlierDeadlinesAndRemoveLaterOnes) {
    DeadlineQueue queue;
    QStringList ran;
    // Declared ahead of the first action, which captures it by reference. The real id is stored
    // before the event loop runs, so the action never sees the 0.
    DeadlineQueue::Id late = 0;
    queue.add(10ms, [&] {
        ran << QStringLiteral("first");
        queue.remove(late);
        queue.add(5ms, [&] { ran << QStringLiteral("added"); });
    });
    late = queue.add(40ms, [&] { ran << QStringLiteral("late"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }, 5000));
    // Waits past the 40 ms deadline, so a removal that did not work would show as a third entry.
    QTest::qWait(60);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("first"), QStringLiteral("added")}));
}

TEST(DeadlineQueue, AnActionMayDestroyTheQueue) {
    auto queue = std::make_unique<DeadlineQueue>();
    int ran = 0;
    queue->add(5ms, [&] {
        ++ran;
        // The queue is gone after this call, so the action does nothing further.
        queue.reset();
    });
    // It has the same 5 ms deadline, so it may already be due when the first action destroys the
    // queue; it still must not run.
    queue->add(5ms, [&] { ++ran; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queue; }, 5000));
    QTest::qWait(30);
    EXPECT_EQ(ran, 1) << "the second action went with its queue";
}

} // namespace
