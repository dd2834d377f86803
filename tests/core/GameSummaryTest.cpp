/*
 * Replays lists of breaks and resumes into a CGameSummary and compares the one line it gives for
 * the end of the game. The times are passed in as plain tick values, so no clock is involved and
 * the wrap of the 32-bit counter can be tried directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/CGameSummary.h"

namespace {

struct Move {
    // The replayed count is used for a resume only; breaks carry 0.
    enum Kind { kBreak, kResume } kind;
    uint32_t atMilliseconds;
    uint32_t replayed;
};

struct Case {
    const char* name;
    std::vector<Move> moves;
    uint32_t endMilliseconds;
    const char* line;
};

TEST(GameSummaryTest, OneLineAtTheEnd) {
    constexpr uint32_t kNearWrap = 0xFFFFF000u;  // 4.1 s before the tick source wraps
    // Outages are cut to tenths, not rounded: 17050 - 10000 = 7050 ms reads 7.0 s. Across the
    // wrap, 4096 ms before it and 5000 ms after make 9096 ms, or 9.0 s. A second break before a
    // resume keeps the first one's start: 25000 - 1000 gives 24.0 s.
    const Case cases[] = {
        {"no break", {}, 5000, "Game over: no breaks"},
        {"one break, resumed",
         {{Move::kBreak, 1000, 0}, {Move::kResume, 13345, 1}},
         90000,
         "Game over: 1 break, 1 resume, longest outage 12.3 s, 1 packet replayed"},
        {"the longest of two, replays added",
         {{Move::kBreak, 1000, 0},
          {Move::kResume, 3000, 10},
          {Move::kBreak, 10000, 0},
          {Move::kResume, 17050, 35}},
         20000,
         "Game over: 2 breaks, 2 resumes, longest outage 7.0 s, 45 packets replayed"},
        {"a failed attempt is the same outage",
         {{Move::kBreak, 1000, 0}, {Move::kBreak, 11000, 0}, {Move::kResume, 25000, 4}},
         30000,
         "Game over: 1 break, 1 resume, longest outage 24.0 s, 4 packets replayed"},
        {"a break never resumed counts up to the end",
         {{Move::kBreak, 1000, 0}, {Move::kResume, 2000, 0}, {Move::kBreak, 5000, 0}},
         65000,
         "Game over: 2 breaks, 1 resume, longest outage 60.0 s, 0 packets replayed"},
        {"across the wrap",
         {{Move::kBreak, kNearWrap, 0}, {Move::kResume, 5000, 3}},
         9000,
         "Game over: 1 break, 1 resume, longest outage 9.0 s, 3 packets replayed"},
        {"no resume at all",
         {{Move::kBreak, 1000, 0}},
         1500,
         "Game over: 1 break, 0 resumes, longest outage 0.5 s, 0 packets replayed"},
    };
    for (const Case& c : cases) {
        // A fresh summary for each case, since counts and the longest outage add up over a game.
        CGameSummary summary;
        for (const Move& move : c.moves) {
            if (move.kind == Move::kBreak) {
                summary.OnBreak(move.atMilliseconds);
            } else {
                summary.OnResumed(move.atMilliseconds, move.replayed);
            }
        }
        EXPECT_EQ(summary.Line(c.endMilliseconds), c.line) << c.name;
    }
}

}  // namespace
