/*
 * Passes a returned slot to the first waiter, or else counts it as free.
 */
#include "infra/call_slots.h"

namespace solvane {

void CallSlots::giveBack() {
    if (waiting_.empty()) {
        ++free_;
        return;
    }
    Acquire* next = waiting_.front();
    waiting_.pop_front();
    // Set before resume(), since await_resume() would otherwise lower free_ for a slot never added
    // to it.
    next->handed_ = true;
    next->handle_.resume();
}

} // namespace solvane
