#pragma once

// A number of bytes that threads share out among themselves: how much of the memory the
// bodies being read and parsed may take at once, whatever the number of threads reading.
// Each thread holds a share (BudgetShare), grows it before its data grows and gives it
// back when it is done; a share that finds no room waits until others give back.
//
// Waiting never deadlocks: when every thread that holds part of the budget is itself
// waiting for more, the one holding the most is let through beyond the total (so one body
// larger than the whole budget is still read, alone), and grows unasked until it gives
// back. Only one share is ever let through so, and the others wait until the use is
// within the total again: the use never exceeds the total by more than that one share.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>

namespace zq {

class BudgetShare;

class ByteBudget final {
public:
    explicit ByteBudget(std::size_t total);
    ByteBudget(const ByteBudget&) = delete;
    ByteBudget& operator=(const ByteBudget&) = delete;

    std::size_t total() const { return total_; }
    // Bytes held by all shares now.
    std::size_t InUse() const;
    // Shares waiting for room now (for tests).
    int Waiting() const;
    // The most that was ever held at once (for tests and benchmarks).
    std::size_t Peak() const;

private:
    friend class BudgetShare;
    struct Waiter {
        const BudgetShare* share;
        std::size_t held;
    };

    // Grows share's holding from held to bytes; see BudgetShare::GrowTo.
    bool Grow(BudgetShare& share, std::size_t bytes, const std::function<bool()>& stop);
    void Give(const BudgetShare& share);  // a share gives back all it held
    // Whether waiter may take what it asks for beyond the total: no holder is left that
    // could give anything back, and of the waiters it holds the most (the first of equals).
    bool MayOverdraw(const Waiter& waiter) const;

    const std::size_t total_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::size_t in_use_ = 0;
    std::size_t peak_ = 0;
    const BudgetShare* overdrawn_ = nullptr;  // the share let through beyond the total
    int holders_ = 0;                         // shares holding more than nothing
    int waiting_holders_ = 0;                 // of those, the ones waiting for more
    std::list<Waiter> waiters_;
};

// One thread's part of a ByteBudget, given back in full when it ends. Without a budget it
// grants everything at once.
class BudgetShare final {
public:
    explicit BudgetShare(ByteBudget* budget) : budget_(budget) {}
    ~BudgetShare() { Release(); }
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;

    // Makes the share hold at least bytes (rounded up to a step, so a growing body asks
    // now and then rather than for every piece). Waits while the budget has no room,
    // looking at stop every few tens of milliseconds; false when stop ended the wait, the
    // share keeping what it held.
    bool GrowTo(std::size_t bytes, const std::function<bool()>& stop = {});
    // Gives everything back.
    void Release();
    std::size_t held() const { return held_; }

private:
    friend class ByteBudget;
    ByteBudget* budget_;
    std::size_t held_ = 0;
};

}  // namespace zq
