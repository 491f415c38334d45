#include "infra/call_slots.h"
#include "infra/coro.h"

#include <QCoroTask>
#include <gtest/gtest.h>

#include <vector>

using namespace solvane;

namespace {

// A call that takes a slot, notes that it started and runs until `finish` completes.
QCoro::Task<> call(CallSlots& gate, int id, std::vector<int>& started, Completion<void> finish) {
    const CallSlots::Slot slot = co_await gate.acquire();
    started.push_back(id);
    co_await finish;
}

} // namespace

TEST(CallSlots, AtMostCapacityCallsRunAndTheOthersStartInOrderAsSlotsFree) {
    CallSlots gate(2);
    std::vector<int> started;
    std::vector<Completion<void>> finish(5);
    for (int id = 0; id < 5; ++id)
        call(gate, id, started, finish[size_t(id)]);
    EXPECT_EQ(started, (std::vector<int>{0, 1}));
    EXPECT_EQ(gate.freeSlots(), 0);
    EXPECT_EQ(gate.waiting(), 3);

    finish[1].setValue();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
    // A newcomer does not overtake the calls already waiting.
    Completion<void> late;
    call(gate, 9, started, late);
    finish[0].setValue();
    finish[2].setValue();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4}));
    finish[3].setValue();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 9}));
    finish[4].setValue();
    late.setValue();
    EXPECT_EQ(gate.freeSlots(), 2);
    EXPECT_EQ(gate.waiting(), 0);
}
