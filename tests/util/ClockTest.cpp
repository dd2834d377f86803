/*
 * Drives the clock functions through a fake tick source to fix how milliseconds become seconds,
 * above all around the 32-bit wrap, and then checks the real source once the fake is gone.
 */
#include "util/Clock.h"

#include <gtest/gtest.h>

#include "support/FakeClock.h"

namespace {

TEST(Clock, GetTimeIsWholeSecondsOfTheTickSource) {
    FakeClock clock(999);
    EXPECT_EQ(GetTicks(), 999u);
    EXPECT_EQ(GetTime(), 0u);
    clock.Set(1000);
    EXPECT_EQ(GetTime(), 1u);
    clock.Set(61999);
    EXPECT_EQ(GetTime(), 61u);
}

TEST(Clock, GetTimeFallsBackToZeroWhenTheMillisecondsWrap) {
    FakeClock clock(0xFFFFFFFFu);
    // 4294967295 ms divided by 1000, rounded down.
    EXPECT_EQ(GetTime(), 4294967u);
    clock.AdvanceMilliseconds(1);
    EXPECT_EQ(GetTicks(), 0u);
    EXPECT_EQ(GetTime(), 0u);
}

TEST(Clock, SecondsSinceCountsAcrossTheWrap) {
    FakeClock clock(0xFFFFFFFFu - 2000u);  // GetTime 4294965
    const uint32_t before = GetTime();
    EXPECT_EQ(SecondsSince(before), 0u);
    clock.AdvanceSeconds(3);  // milliseconds wrapped; GetTime is 0
    EXPECT_EQ(GetTime(), 0u);
    // The wrap comes at 4294967.296 s, not on a whole second, so the count may be one short: 2 or
    // 3 for 3 s.
    EXPECT_GE(SecondsSince(before), 2u);
    EXPECT_LE(SecondsSince(before), 3u);
    clock.AdvanceSeconds(20);
    EXPECT_GE(SecondsSince(before), 22u);
    EXPECT_LE(SecondsSince(before), 23u);
}

TEST(Clock, RestoringTheSystemClockGivesAMovingMonotonicCount) {
    { FakeClock clock(5); }
    const uint32_t first = GetTicks();
    uint32_t later = first;
    // The bound keeps a clock that stands still from hanging the test.
    for (int i = 0; i < 1000000 && later == first; ++i) {
        later = GetTicks();
    }
    EXPECT_NE(later, 5u);
    EXPECT_GE(later - first, 1u);
    EXPECT_LT(later - first, 1000u);
}

}  // namespace
