/*
 * Feeds lists of arriving numbers to a sequence tracker and checks its counts and the log texts
 * made from its events. Numbering starts at 1, and a number skipped counts as lost until it turns
 * up late.
 */
#include "sim-common/CSequenceTracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SequenceTracker, CountsLossesRepeatsAndLateArrivals) {
    struct Case {
        const char* name;
        std::vector<uint32_t> arrivals;
        uint32_t peerLast;  // 0: the peer never said
        uint32_t lost;
        uint32_t duplicated;
        uint32_t reordered;
    };
    // In 1, 5, 3 the gap is 2 to 4, and the late 3 leaves 2 and 4 lost. After 1, the jump to
    // 0xFFFFFFFF skips 2 to 0xFFFFFFFE, which makes 0xFFFFFFFD numbers.
    const Case cases[] = {
        {"in order", {1, 2, 3, 4}, 4, 0, 0, 0},
        {"nothing arrived of three", {}, 3, 3, 0, 0},
        {"one missing in the middle", {1, 2, 4, 5}, 5, 1, 0, 0},
        {"a run missing", {1, 5}, 5, 3, 0, 0},
        {"missing at the tail, seen only with the peer's last", {1, 2, 3}, 5, 2, 0, 0},
        {"missing at the tail, unseen without it", {1, 2, 3}, 0, 0, 0, 0},
        {"missing at the start", {3, 4}, 4, 2, 0, 0},
        {"one repeated", {1, 2, 2, 3}, 3, 0, 1, 0},
        {"repeated long after", {1, 2, 3, 4, 1}, 4, 0, 1, 0},
        {"zero is never sent", {0, 1}, 1, 0, 1, 0},
        {"two swapped", {1, 3, 2, 4}, 4, 0, 0, 1},
        {"late one splits its gap", {1, 5, 3}, 5, 2, 0, 1},
        {"late then repeated", {1, 3, 2, 2}, 3, 0, 1, 1},
        {"late fills the gap's edges", {1, 4, 2, 3}, 4, 0, 0, 2},
        {"wild jump costs no memory and counts once", {1, 0xFFFFFFFFu}, 0, 0xFFFFFFFDu, 0, 0},
        {"highest number and after", {0xFFFFFFFFu, 0xFFFFFFFFu}, 0, 0xFFFFFFFEu, 1, 0},
    };
    for (const Case& c : cases) {
        CSequenceTracker tracker;
        for (uint32_t number : c.arrivals) {
            tracker.Observe(number);
        }
        // Without the peer's last number, losses after the highest arrival stay unknown.
        if (c.peerLast != 0) {
            tracker.SetPeerLast(c.peerLast);
        }
        EXPECT_EQ(tracker.Received(), c.arrivals.size()) << c.name;
        EXPECT_EQ(tracker.Lost(), c.lost) << c.name;
        EXPECT_EQ(tracker.Duplicated(), c.duplicated) << c.name;
        EXPECT_EQ(tracker.Reordered(), c.reordered) << c.name;
    }
}

TEST(SequenceTracker, EventsNameWhatHappenedForTheLog) {
    CSequenceTracker tracker;
    EXPECT_EQ(tracker.Observe(1), SequenceEvent::kInOrder);
    // The third argument is the highest number before this arrival: 5 after 1 leaves 2 to 4
    // missing.
    EXPECT_EQ(DescribeSequenceEvent(tracker.Observe(5), 5, 1, "time slot"),
              "time slots 2 to 4 missing");
    EXPECT_EQ(DescribeSequenceEvent(tracker.Observe(7), 7, 5, "time slot"), "time slot 6 missing");
    EXPECT_EQ(DescribeSequenceEvent(tracker.Observe(3), 3, 7, "action"), "action 3 arrived late");
    // The first 3 filled its place in the gap, so the same number now counts as a repeat.
    EXPECT_EQ(DescribeSequenceEvent(tracker.Observe(3), 3, 7, "action"), "action 3 arrived again");
    // Late arrivals do not lower the highest number.
    EXPECT_EQ(tracker.Highest(), 7u);
}

}  // namespace
