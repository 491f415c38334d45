#include "infra/deadline_queue.h"

#include <algorithm>

namespace solvane {

DeadlineQueue::DeadlineQueue() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    // Actions run on a later turn of the loop, not inside the timer's own signal: one may destroy this queue,
    // and with it the timer.
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
        QMetaObject::invokeMethod(
            &timer_, [this] { runDue(); }, Qt::QueuedConnection);
    });
}

DeadlineQueue::Id DeadlineQueue::add(std::chrono::milliseconds after, std::function<void()> action) {
    const Id id = ++lastId_;
    const Clock::time_point deadline = Clock::now() + after;
    entries_.emplace(Key{deadline, id}, std::move(action));
    deadlineOf_.emplace(id, deadline);
    // The timer is only ever moved earlier here; a removed earliest deadline leaves it armed, and its early
    // wake-up finds nothing due and re-arms for the next one.
    if (deadline < armedFor_ || !timer_.isActive())
        armFor(deadline);
    return id;
}

void DeadlineQueue::remove(Id id) {
    const auto found = deadlineOf_.find(id);
    if (found == deadlineOf_.end())
        return;
    entries_.erase(Key{found->second, id});
    deadlineOf_.erase(found);
    if (entries_.empty()) {
        timer_.stop();
        armedFor_ = Clock::time_point::max();
    }
}

void DeadlineQueue::runDue() {
    armedFor_ = Clock::time_point::max();
    const std::weak_ptr<int> alive = alive_;
    while (!entries_.empty()) {
        const auto first = entries_.begin();
        if (first->first.first > Clock::now())
            break;
        std::function<void()> action = std::move(first->second);
        deadlineOf_.erase(first->first.second);
        entries_.erase(first);
        action();
        if (alive.expired())
            return;
    }
    if (!entries_.empty())
        armFor(entries_.begin()->first.first);
}

void DeadlineQueue::armFor(Clock::time_point deadline) {
    armedFor_ = deadline;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    timer_.start(std::max(wait, std::chrono::milliseconds(0)));
}

} // namespace solvane
