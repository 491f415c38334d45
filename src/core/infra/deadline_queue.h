#pragma once

#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

namespace solvane {

// Runs actions at their deadlines with one timer for all of them. Adding and removing cost a logarithmic
// step, where one QTimer per deadline makes every start and stop walk all the other timers of the thread, so
// thousands of requests in flight would cost time growing with their square.
class DeadlineQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Id = quint64; // 0 is never handed out

    DeadlineQueue();
    DeadlineQueue(const DeadlineQueue&) = delete;
    DeadlineQueue& operator=(const DeadlineQueue&) = delete;

    // Runs `action` once, `after` from now, on this thread's event loop, unless removed before.
    Id add(std::chrono::milliseconds after, std::function<void()> action);
    // Forgets a deadline; unknown, removed and already run ids are ignored.
    void remove(Id id);
    std::size_t size() const { return entries_.size(); }

private:
    using Key = std::pair<Clock::time_point, Id>;

    void runDue();
    void armFor(Clock::time_point deadline);

    std::map<Key, std::function<void()>> entries_;
    std::unordered_map<Id, Clock::time_point> deadlineOf_;
    Id lastId_ = 0;
    QTimer timer_;
    Clock::time_point armedFor_ = Clock::time_point::max();
    // An action may destroy the owner of this queue (and with it the queue): runDue checks this between
    // actions.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace solvane
