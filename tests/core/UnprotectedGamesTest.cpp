// The worker's lines about games that go to their host bot unprotected: one
// line at once per host bot and reason, what repeats within a minute counted
// into one more line, and a burst beyond what is kept only counted.
#include "core/CUnprotectedGames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Sockets.h"

namespace {

// Each game carries the text "detail", even a kNotListed one, so a line that shows it proves its
// wording came through Reason's other branch.
UnprotectedGame Game(const char* address, uint16_t port,
                     UnprotectedReason reason = UnprotectedReason::kNotListed) {
    return UnprotectedGame{platform::ParseIPv4(address), port, reason, "detail"};
}

std::string Reason(const UnprotectedGame& game) {
    return game.reason == UnprotectedReason::kNotListed ? "not listed" : game.detail;
}

// The caller supplies the time in milliseconds, so the tests cross whole minutes without waiting.
// Add takes no time, so a minute can only be measured from a Take.
std::vector<std::string> Take(CUnprotectedGames& games, uint32_t nowTicks) {
    return games.TakeLines(nowTicks, Reason);
}

using Lines = std::vector<std::string>;

TEST(UnprotectedGames, NamesEachHostBotAndReasonOnceAMinuteAndCountsTheRepeats) {
    CUnprotectedGames games;
    EXPECT_EQ(Take(games, 0), Lines{});
    for (int i = 0; i < 5; ++i) {
        games.Add(Game("203.0.113.50", 40000));
    }
    // Another port is another host bot, and another reason for the same port is kept apart too, so
    // both get lines of their own at once.
    games.Add(Game("203.0.113.50", 40001));
    games.Add(Game("203.0.113.50", 40000, UnprotectedReason::kSocketNotTied));
    EXPECT_EQ(Take(games, 1000),
              (Lines{"Game to host bot 203.0.113.50:40000 not protected: not listed",
                     "Game to host bot 203.0.113.50:40001 not protected: not listed",
                     "Game to host bot 203.0.113.50:40000 not protected: detail"}));
    // The first five games gave one line and left four held back; this one makes the five reported
    // at 61000.
    games.Add(Game("203.0.113.50", 40000));
    // The line came at 1000, so 59999 ms have passed, one short of the minute.
    EXPECT_EQ(Take(games, 60999), Lines{});
    // The minute since its line is up: what it held back, in one line.
    EXPECT_EQ(Take(games, 61000),
              Lines{"Game to host bot 203.0.113.50:40000 not protected (5 more games since its "
                    "last line): not listed"});
    // The line at 61000 started a new minute, so this game is held until 121000.
    games.Add(Game("203.0.113.50", 40000));
    EXPECT_EQ(Take(games, 121000),
              Lines{"Game to host bot 203.0.113.50:40000 not protected (1 more game since its "
                    "last line): not listed"});
    // A quiet minute forgets the host bot: its next game has a line of its own.
    EXPECT_EQ(Take(games, 181000), Lines{});
    games.Add(Game("203.0.113.50", 40000));
    EXPECT_EQ(Take(games, 181001),
              Lines{"Game to host bot 203.0.113.50:40000 not protected: not listed"});
}

TEST(UnprotectedGames, TheMinuteHoldsAcrossTheClocksWrap) {
    CUnprotectedGames games;
    games.Add(Game("203.0.113.50", 40000));
    // This is 4096 ms before the 32-bit tick count wraps to 0.
    EXPECT_EQ(Take(games, 0xFFFFF000u).size(), 1u);
    games.Add(Game("203.0.113.50", 40000));
    // 4096 ms before the wrap and 1000 after it make 5096 ms, so the repeat is still held back.
    EXPECT_EQ(Take(games, 1000), Lines{});
    // The sum wraps to 55904, exactly 60000 ms after the first line.
    EXPECT_EQ(Take(games, 0xFFFFF000u + 60000u).size(), 1u);
}

TEST(UnprotectedGames, ABurstBeyondWhatIsKeptIsCountedNotLost) {
    const struct {
        const char* name;
        int addedBeforeEachTake;
        int takes;
        std::size_t namedLines;
        const char* countLine;
    } cases[] = {
        {"as many as wait at once", 32, 1, 32, nullptr},
        {"eight more than wait at once", 40, 1, 32,
         "8 more games not protected, too many at once to name each"},
        {"one more than are named in a minute", 13, 5, 64,
         "1 more game not protected, too many at once to name each"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUnprotectedGames games;
        Lines lines;
        // Runs on across the takes, so no port comes twice and no game counts as a repeat.
        int next = 0;
        for (int take = 0; take < c.takes; ++take) {
            for (int i = 0; i < c.addedBeforeEachTake; ++i, ++next) {
                games.Add(Game("203.0.113.50", static_cast<uint16_t>(40000 + next)));
            }
            // The takes are 1 ms apart, all within one minute.
            const Lines taken = Take(games, 1000 + take);
            lines.insert(lines.end(), taken.begin(), taken.end());
        }
        Lines expected;
        for (std::size_t i = 0; i < c.namedLines; ++i) {
            expected.push_back("Game to host bot 203.0.113.50:" + std::to_string(40000 + i) +
                               " not protected: not listed");
        }
        // The count follows the named lines of the same take.
        if (c.countLine != nullptr) {
            expected.push_back(c.countLine);
        }
        EXPECT_EQ(lines, expected);
    }
}

}  // namespace
