#include "platform/byte_budget.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace zq {
namespace {

// Shares grow by whole steps: a body read a piece at a time asks once per step.
constexpr std::size_t kStep = 256u << 10;

// How long a wait lasts before the stop test is looked at again.
constexpr auto kStopPoll = std::chrono::milliseconds(20);

// A share this large hands its memory back to the system when it is given back.
constexpr std::size_t kTrimAfter = 4u << 20;

// What a budget counts must leave the process when it is given back, or the budget would
// bound nothing: a large block kept in one thread's heap is not there for another thread.
// Blocks from a MiB up are mapped on their own (the allocator would otherwise raise that
// limit to the largest block freed so far, and keep bodies of many MiB in the heaps).
void MapLargeBlocksOnTheirOwn() {
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 1 << 20); });
}

}  // namespace

ByteBudget::ByteBudget(std::size_t total) : total_(total) {
    MapLargeBlocksOnTheirOwn();
}

std::size_t ByteBudget::InUse() const {
    std::lock_guard lock(mutex_);
    return in_use_;
}

std::size_t ByteBudget::Peak() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

int ByteBudget::Waiting() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(waiters_.size());
}

bool ByteBudget::MayOverdraw(const Waiter& waiter) const {
    if (overdrawn_) return false;                   // it goes on and gives back
    if (holders_ > waiting_holders_) return false;  // someone is still at work and will give back
    for (const Waiter& other : waiters_) {
        if (&other == &waiter) return true;
        if (other.held >= waiter.held) return false;
    }
    return true;
}

bool ByteBudget::Grow(BudgetShare& share, std::size_t bytes, const std::function<bool()>& stop) {
    std::unique_lock lock(mutex_);
    const std::size_t extra = bytes - share.held_;
    const bool holder = share.held_ > 0;
    auto fits = [&] { return in_use_ + extra <= total_ || overdrawn_ == &share; };
    if (!fits()) {
        const auto me = waiters_.insert(waiters_.end(), Waiter{&share, share.held_});
        if (holder) ++waiting_holders_;
        // One more holder waiting may leave no one at work: another waiter may go on.
        room_.notify_all();
        auto leave = [&] {
            waiters_.erase(me);
            if (holder) --waiting_holders_;
        };
        while (!fits()) {
            if (MayOverdraw(*me)) {
                overdrawn_ = &share;
                break;
            }
            if (stop) {
                lock.unlock();
                const bool stopped = stop();
                lock.lock();
                if (stopped) {
                    leave();
                    room_.notify_all();
                    return false;
                }
            }
            room_.wait_for(lock, kStopPoll);
        }
        leave();
    }
    in_use_ += extra;
    peak_ = std::max(peak_, in_use_);
    if (!holder) ++holders_;
    share.held_ = bytes;
    return true;
}

void ByteBudget::Give(const BudgetShare& share) {
    {
        std::lock_guard lock(mutex_);
        in_use_ -= share.held_;
        --holders_;
        if (overdrawn_ == &share) overdrawn_ = nullptr;
    }
    room_.notify_all();
}

bool BudgetShare::GrowTo(std::size_t bytes, const std::function<bool()>& stop) {
    if (bytes <= held_) return true;
    const std::size_t target = (bytes + kStep - 1) / kStep * kStep;
    if (!budget_) {
        held_ = target;
        return true;
    }
    return budget_->Grow(*this, target, stop);
}

void BudgetShare::Release() {
    if (held_ == 0) return;
    const bool large = held_ >= kTrimAfter;
    if (budget_) budget_->Give(*this);
    held_ = 0;
    // The many small blocks of a large feed (its entries) were freed across the heaps of
    // the threads; the free pages among them go back too.
    if (large && budget_) malloc_trim(0);
}

}  // namespace zq
