/*
 * Checks ByteBudget, a shared byte total, and BudgetShare, one holder's part of it. A share asks
 * for more with GrowTo, is held in 256 KiB steps, and gives all of it back on Release or when it
 * goes out of scope; InUse, Peak and Waiting report the budget's state. A share without room
 * blocks in GrowTo until others give back, and an optional stop predicate ends that wait with
 * false. An ask larger than the whole budget is let through instead of waiting forever. The thread
 * tests poll Waiting to know a thread has blocked before they act.
 */
#include "platform/byte_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace zq {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

// Polls condition until it holds or ten seconds have passed.
bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        // Gives false once ten seconds pass, so a stuck wait fails the test instead of hanging it.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(ByteBudget, SharesGrowByStepsWithinTheTotalAndGiveAllBack) {
    ByteBudget budget(2 * kMiB);
    BudgetShare a(&budget), b(&budget);
    EXPECT_TRUE(a.GrowTo(1));
    EXPECT_EQ(a.held(), 256 * kKiB);    // a whole step
    EXPECT_TRUE(a.GrowTo(100 * kKiB));  // within what it holds: nothing asked
    EXPECT_TRUE(b.GrowTo(kMiB + 1));
    // kMiB + 1 rounds up to the next step: 1 MiB + 256 KiB.
    EXPECT_EQ(b.held(), kMiB + 256 * kKiB);
    EXPECT_EQ(budget.InUse(), a.held() + b.held());
    a.Release();
    EXPECT_EQ(budget.InUse(), b.held());
    {
        BudgetShare c(&budget);
        EXPECT_TRUE(c.GrowTo(512 * kKiB));
        EXPECT_EQ(budget.InUse(), b.held() + 512 * kKiB);
    }  // gives back as it goes
    EXPECT_EQ(budget.InUse(), b.held());
    b.Release();
    EXPECT_EQ(budget.InUse(), 0u);
    // Peak is 1.75 MiB, reached with b at 1.25 MiB and c at 0.5 MiB after a had gone; a and b
    // together made only 1.5 MiB.
    EXPECT_EQ(budget.Peak(), kMiB + 256 * kKiB + 512 * kKiB);  // b and c

    // A share with no budget grows without limit.
    BudgetShare unlimited(nullptr);
    EXPECT_TRUE(unlimited.GrowTo(64 * kMiB));
}

TEST(ByteBudget, OneShareLargerThanTheWholeBudgetIsLetThroughAlone) {
    ByteBudget budget(kMiB);
    BudgetShare big(&budget);
    // Nothing else is held, so the ask is granted at once even though it is 16 times the total.
    EXPECT_TRUE(big.GrowTo(16 * kMiB, [] { return true; }));  // never waited, so never stopped
    EXPECT_EQ(budget.InUse(), 16 * kMiB);
    EXPECT_TRUE(big.GrowTo(20 * kMiB));  // and grows on unasked
    big.Release();
    EXPECT_EQ(budget.InUse(), 0u);
}

TEST(ByteBudgetThreads, AShareWithoutRoomWaitsUntilAnotherGivesBack) {
    ByteBudget budget(kMiB);
    BudgetShare first(&budget);
    // 768 KiB leaves 256 KiB free, less than the 512 KiB the second thread asks for.
    ASSERT_TRUE(first.GrowTo(768 * kKiB));
    std::atomic<bool> granted{false};
    std::thread second([&] {
        BudgetShare share(&budget);
        EXPECT_TRUE(share.GrowTo(512 * kKiB));
        granted = true;
        EXPECT_LE(budget.InUse(), kMiB);
    });
    // Waiting reaching 1 shows the second thread is blocked inside GrowTo before first lets go.
    ASSERT_TRUE(Eventually([&] { return budget.Waiting() == 1; }));
    EXPECT_FALSE(granted);
    first.Release();
    second.join();
    EXPECT_TRUE(granted);
    EXPECT_EQ(budget.InUse(), 0u);
}

TEST(ByteBudgetThreads, AStopEndsTheWaitKeepingWhatTheShareHeld) {
    ByteBudget budget(kMiB);
    BudgetShare first(&budget);
    ASSERT_TRUE(first.GrowTo(768 * kKiB));
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    std::thread waiting([&] {
        BudgetShare share(&budget);
        // 768 + 256 KiB fills the budget exactly, so this is granted at once.
        EXPECT_TRUE(share.GrowTo(256 * kKiB));
        // Growing to 1 MiB needs 768 KiB more, which first still holds; the stop predicate ends
        // the wait with false.
        EXPECT_FALSE(share.GrowTo(kMiB, [&] { return stop.load(); }));
        EXPECT_EQ(share.held(), 256 * kKiB);
        // The failed grow kept nothing of its ask: the budget is full at exactly 1 MiB.
        EXPECT_EQ(budget.InUse(), kMiB);
        ended = true;
    });
    ASSERT_TRUE(Eventually([&] { return budget.Waiting() == 1; }));
    stop = true;
    ASSERT_TRUE(Eventually([&] { return ended.load(); }));  // while the first share still holds its part
    waiting.join();
    EXPECT_EQ(budget.Waiting(), 0);
    // The waiting share gave back its 256 KiB as its thread ended; only first's part remains.
    EXPECT_EQ(budget.InUse(), 768 * kKiB);
}

TEST(ByteBudgetThreads, HoldersWaitingOnEachOtherLetTheLargestThroughOneAtATime) {
    ByteBudget budget(kMiB);
    BudgetShare small(&budget), large(&budget);
    ASSERT_TRUE(small.GrowTo(256 * kKiB));
    ASSERT_TRUE(large.GrowTo(768 * kKiB));
    // Both want more than the whole budget: neither can wait for the other to give back.
    std::atomic<int> order{0};
    std::atomic<int> large_done{0}, small_done{0};
    std::thread large_thread([&] {
        EXPECT_TRUE(large.GrowTo(4 * kMiB));
        large_done = ++order;
        // Large went from 768 KiB to 4 MiB while small still holds 256 KiB, so large, the bigger
        // holder, is expected through first.
        EXPECT_EQ(budget.InUse(), 256 * kKiB + 4 * kMiB);  // the small one still waits
        large.Release();
    });
    std::thread small_thread([&] {
        EXPECT_TRUE(small.GrowTo(2 * kMiB));
        small_done = ++order;
        small.Release();
    });
    large_thread.join();
    small_thread.join();
    EXPECT_EQ(large_done, 1);
    EXPECT_EQ(small_done, 2);
    EXPECT_EQ(budget.InUse(), 0u);
    // Peak is that moment: small's 256 KiB plus large's 4 MiB.
    EXPECT_EQ(budget.Peak(), 256 * kKiB + 4 * kMiB);
}

TEST(ByteBudgetThreads, ManySharesNeverExceedTheTotalByMoreThanOneShare) {
    constexpr std::size_t kTotal = 4 * kMiB;
    constexpr std::size_t kLargest = 6 * kMiB;  // some asks exceed the whole budget
    ByteBudget budget(kTotal);
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&budget, t] {
            // Seeded by thread index so each thread's asks repeat across runs.
            std::mt19937 random(static_cast<unsigned>(t));
            // Each grow adds 1 byte to 1.5 MiB, so four grows reach at most 6 MiB.
            std::uniform_int_distribution<std::size_t> step(1, kLargest / 4);
            for (int round = 0; round < 40; ++round) {
                BudgetShare share(&budget);
                std::size_t want = 0;
                for (int grow = 0; grow < 4; ++grow) {
                    want += step(random);
                    ASSERT_TRUE(share.GrowTo(want));
                    // The bound allows the total, one share at its largest ask, and one step of
                    // rounding.
                    EXPECT_LE(budget.InUse(), kTotal + kLargest + 256 * kKiB);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Every share was released at the end of its round, and no thread is left waiting.
    EXPECT_EQ(budget.InUse(), 0u);
    EXPECT_EQ(budget.Waiting(), 0);
    EXPECT_LE(budget.Peak(), kTotal + kLargest + 256 * kKiB);
}

}  // namespace
}  // namespace zq
