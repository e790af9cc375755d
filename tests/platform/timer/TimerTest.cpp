/*
 * Checks that timeGetTime and Sleep follow a test clock while one is in use and real time
 * otherwise. A scope object installs the clock and restores the system one on leaving, even after
 * a failed assertion.
 */
#include <gtest/gtest.h>

#include "platform/timer/Timer.h"

namespace {

struct TestClockScope {
    explicit TestClockScope(DWORD start) { UseTestClock(start); }
    ~TestClockScope() { UseSystemClock(); }
};

TEST(TestClock, MovesOnlyWhenAdvancedAndWrapsRound) {
    TestClockScope clock(0xFFFFFFF0u);
    EXPECT_TRUE(IsTestClockInUse());
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    // 0xFFFFFFF0 + 0x15 is 0x100000005, which keeps only 5 in 32 bits.
    AdvanceTestClock(0x15);
    EXPECT_EQ(timeGetTime(), 0x5u);
    EXPECT_EQ(timeGetTime() - 0xFFFFFFF0u, 0x15u); // unsigned difference across the wrap
}

TEST(TestClock, SleepAdvancesInsteadOfBlocking) {
    TestClockScope clock(1000);
    Sleep(200);
    Sleep(200);
    EXPECT_EQ(timeGetTime(), 1400u);
}

TEST(TestClock, AdvanceIsIgnoredOnTheSystemClockAndSystemClockReturns) {
    { TestClockScope clock(5); }
    EXPECT_FALSE(IsTestClockInUse());
    DWORD before = timeGetTime();
    AdvanceTestClock(1000000);
    Sleep(5);
    DWORD elapsed = timeGetTime() - before;
    EXPECT_GE(elapsed, 5u);
    EXPECT_LT(elapsed, 100000u);
}

} // namespace
