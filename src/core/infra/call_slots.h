#pragma once

#include <QtGlobal>

#include <coroutine>
#include <deque>
#include <utility>

namespace solvane {

// A limit on how many calls are under way at once. A call awaits acquire() and holds the Slot it gets for
// as long as it runs; the others wait in order, holding nothing but their own suspended coroutine, and the
// first of them resumes when a slot is given back.
class CallSlots {
public:
    explicit CallSlots(int capacity) : free_(capacity) {}
    CallSlots(const CallSlots&) = delete;
    CallSlots& operator=(const CallSlots&) = delete;

    class Slot {
    public:
        Slot() = default;
        explicit Slot(CallSlots* owner) : owner_(owner) {}
        Slot(Slot&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Slot& operator=(Slot&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        ~Slot() { release(); }

    private:
        void release() {
            if (owner_)
                std::exchange(owner_, nullptr)->giveBack();
        }
        CallSlots* owner_ = nullptr;
    };

    // The awaiter of acquire(). A waiter is handed the slot given back directly, so none is taken twice and
    // later arrivals cannot overtake it.
    class Acquire {
    public:
        explicit Acquire(CallSlots& owner) : slots_(&owner) {}
        bool await_ready() const noexcept { return slots_->free_ > 0; }
        void await_suspend(std::coroutine_handle<> handle) {
            handle_ = handle;
            slots_->waiting_.push_back(this);
        }
        Slot await_resume() {
            if (!handed_)
                --slots_->free_;
            return Slot(slots_);
        }

    private:
        friend class CallSlots;
        CallSlots* slots_;
        std::coroutine_handle<> handle_;
        bool handed_ = false;
    };

    // Completes with a slot once one is free.
    Acquire acquire() { return Acquire(*this); }

    int freeSlots() const { return free_; }
    qsizetype waiting() const { return qsizetype(waiting_.size()); }

private:
    void giveBack();

    int free_;
    std::deque<Acquire*> waiting_;
};

} // namespace solvane
