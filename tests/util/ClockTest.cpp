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
    EXPECT_EQ(GetTime(), 4294967u);
    clock.AdvanceMilliseconds(1);
    EXPECT_EQ(GetTicks(), 0u);
    EXPECT_EQ(GetTime(), 0u);
}

TEST(Clock, RestoringTheSystemClockGivesAMovingMonotonicCount) {
    { FakeClock clock(5); }
    const uint32_t first = GetTicks();
    uint32_t later = first;
    for (int i = 0; i < 1000000 && later == first; ++i) {
        later = GetTicks();
    }
    EXPECT_NE(later, 5u);
    EXPECT_GE(later - first, 1u);
    EXPECT_LT(later - first, 1000u);
}

}  // namespace
