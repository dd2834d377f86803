// game-sim and hostbot-sim talking to each other directly over loopback, one
// loop driving both, as they will with the proxy between them.
#include <gtest/gtest.h>

#include "game-sim/CGameSim.h"
#include "hostbot-sim/CHostBotSim.h"
#include "support/ProgressWatch.h"
#include "tools/CapturedLines.h"

namespace {

// Packets sent and received by both sides so far.
uint64_t Traffic(const CHostBotSim& host, const CGameSim& game) {
    const SessionVerdict hostSide = host.GetVerdict();
    const SessionVerdict gameSide = game.GetVerdict();
    return uint64_t{hostSide.sent} + hostSide.received + gameSide.sent + gameSide.received;
}

TEST(SimSession, CleanSessionEndsCompleteWithEveryNumberedPacketOnce) {
    struct Case {
        const char* name;
        uint32_t hostDurationMs;  // 0: until the game leaves
        uint32_t gameDurationMs;  // 0: until the host bot ends
    };
    const Case cases[] = {
        {"the host bot ends the session", 400, 0},
        {"the game leaves", 0, 400},
    };
    for (const Case& c : cases) {
        CapturedLines lines;
        HostBotOptions hostOptions;
        hostOptions.address = "127.0.0.1";
        hostOptions.port = 0;
        hostOptions.intervalMs = 10;
        hostOptions.lobbyMs = 50;
        hostOptions.durationMs = c.hostDurationMs;
        CHostBotSim host(hostOptions, lines.Sink());
        ASSERT_TRUE(host.Start()) << lines.Text();

        GameSimOptions gameOptions;
        gameOptions.address = "127.0.0.1";
        gameOptions.port = host.GamePort();
        gameOptions.intervalMs = 10;
        gameOptions.durationMs = c.gameDurationMs;
        CGameSim game(gameOptions, lines.Sink());
        game.Start();

        // Given up only once no packet has moved either way for a while.
        ProgressWatch watch;
        while ((!host.IsFinished() || !game.IsFinished()) && watch.Moving(Traffic(host, game))) {
            host.Update(1000);
            game.Update(1000);
        }
        const SessionVerdict hostVerdict = host.GetVerdict();
        const SessionVerdict gameVerdict = game.GetVerdict();
        EXPECT_EQ(ExitCodeOf(hostVerdict), kExitClean) << c.name << "\n" << lines.Text();
        EXPECT_EQ(ExitCodeOf(gameVerdict), kExitClean) << c.name << "\n" << lines.Text();
        EXPECT_EQ(hostVerdict.outcome, SessionOutcome::kComplete) << c.name;
        EXPECT_EQ(gameVerdict.outcome, SessionOutcome::kComplete) << c.name;
        EXPECT_GT(hostVerdict.sent, 0u) << c.name;
        EXPECT_GT(gameVerdict.sent, 0u) << c.name;
        EXPECT_EQ(gameVerdict.received, hostVerdict.sent) << c.name;
        EXPECT_EQ(hostVerdict.received, gameVerdict.sent) << c.name;
        if (c.hostDurationMs > 0) {
            EXPECT_EQ(hostVerdict.sent, c.hostDurationMs / hostOptions.intervalMs) << c.name;
        }
    }
}

}  // namespace
