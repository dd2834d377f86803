// game-sim against a scripted host bot on loopback: what it counts, what it
// keeps out of the count, and how it tells the ways a session can end.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game-sim/CGameSim.h"
#include "platform/Sockets.h"
#include "sim-common/GameMessages.h"
#include "sim-common/ReconnectMessages.h"
#include "support/WaitUntil.h"
#include "tools/CapturedLines.h"
#include "tools/ScriptedPeer.h"
#include "tools/SimRunner.h"

namespace {

// The id the scripted host gives the game on joining; the chat packets below use it as both sender
// and recipient.
constexpr uint8_t kPlayerId = 2;

// What the scripted host bot does after the join and the game start.
struct Script {
    std::vector<ByteArray> packets;
    // Sends the end of session with this last number; 0: closes instead.
    uint32_t endAfter;
};

// Holds results by value, since the simulator and its captured lines are gone once Play() returns.
struct Outcome {
    SessionVerdict verdict;
    std::vector<std::string> chat;
    std::string lines;
};

// Runs game-sim against the script: accepts it, answers its join, starts
// the game, plays the script, then ends the session (and waits for the
// game's leave) or closes.
Outcome Play(const Script& script) {
    LoopbackListener listener;
    // Listening comes first: it settles the port the game is told to connect to.
    EXPECT_TRUE(listener.Listen("127.0.0.1"));
    CapturedLines lines;
    GameSimOptions options;
    options.address = "127.0.0.1";
    options.port = listener.Port();
    options.intervalMs = 10;
    CGameSim game(options, lines.Sink());
    game.Start();
    {
        // The runner drives the game while this thread plays the host. Without that, the blocking
        // reads below would wait for a game that nobody updates.
        SimRunner runner([&] {
            game.Update(2000);
            return game.IsFinished();
        });
        ScriptedPeer host(listener.Accept());
        ByteArray packet;
        // The join request is awaited before the acceptance goes out, so the game never gets an
        // answer to a question it has not asked.
        EXPECT_TRUE(host.ReadUntil(wire::kGameHeader, wire::kJoinRequest, &packet));
        host.Send(wire::BuildJoinAccepted(kPlayerId));
        host.Send(wire::BuildGameStarted());
        for (const ByteArray& scripted : script.packets) {
            host.Send(scripted);
        }
        if (script.endAfter > 0) {
            host.Send(wire::BuildSessionEnd(script.endAfter));
            // The game's own end of session and its leave are both awaited before the shutdown
            // below, so a complete session is not cut short by the host.
            EXPECT_TRUE(host.ReadUntil(wire::kGameHeader, wire::kSessionEnd, &packet));
            EXPECT_TRUE(host.ReadUntil(wire::kGameHeader, wire::kLeave, &packet));
        }
        // A close with the game's actions unread would reset the link and
        // could take the last scripted packets with it: the end is sent
        // first, the socket closed once the game is done.
        platform::ShutdownBoth(host.Socket().Handle());
        EXPECT_TRUE(runner.WaitDone(kPeerWaitMs)) << lines.Text();
    }
    // Read after the runner's scope has closed, so the game's state is taken when its run is over.
    return {game.GetVerdict(), game.ChatLines(), lines.Text()};
}

// Builds one slot per number in exactly the order given, so a gap, a repeat or a swap in the list
// becomes that fault on the wire.
std::vector<ByteArray> TimeSlots(std::initializer_list<uint32_t> numbers) {
    std::vector<ByteArray> packets;
    for (uint32_t number : numbers) {
        packets.push_back(wire::BuildTimeSlot(100, number));
    }
    return packets;
}

TEST(GameSim, ReportsTimeSlotsLostDuplicatedOrReordered) {
    struct Case {
        const char* name;
        Script script;
        uint32_t received;
        uint32_t lost;
        uint32_t duplicated;
        uint32_t reordered;
        int exitCode;
    };
    // The numbers after each script are received, lost, duplicated and reordered. Received counts
    // arrivals, repeats included: 1, 2, 2, 3 gives 4 received and 1 duplicated. A loss at the tail
    // shows only against the announced last number: 1, 2, 3 with an end after 5 gives 2 lost. A
    // swap such as 1, 3, 2, 4 loses nothing and counts as one reordering. A replayed join
    // acceptance or game start adds a duplicate but leaves received at 1.
    const Case cases[] = {
        {"all in order", {TimeSlots({1, 2, 3, 4, 5}), 5}, 5, 0, 0, 0, kExitClean},
        {"one dropped", {TimeSlots({1, 2, 4, 5}), 5}, 4, 1, 0, 0, kExitMismatch},
        {"dropped at the tail", {TimeSlots({1, 2, 3}), 5}, 3, 2, 0, 0, kExitMismatch},
        {"one duplicated", {TimeSlots({1, 2, 2, 3}), 3}, 4, 0, 1, 0, kExitMismatch},
        {"two swapped", {TimeSlots({1, 3, 2, 4}), 4}, 4, 0, 0, 1, kExitMismatch},
        {"join acceptance replayed",
         {{wire::BuildTimeSlot(100, 1), wire::BuildJoinAccepted(kPlayerId)}, 1},
         1,
         0,
         1,
         0,
         kExitMismatch},
        {"game start replayed",
         {{wire::BuildTimeSlot(100, 1), wire::BuildGameStarted()}, 1},
         1,
         0,
         1,
         0,
         kExitMismatch},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Play(c.script);
        const SessionVerdict& verdict = outcome.verdict;
        // Even a session with lost or repeated slots is complete, because it ended in the agreed
        // way; the mismatch shows in the exit code alone.
        EXPECT_EQ(verdict.outcome, SessionOutcome::kComplete) << c.name << "\n" << outcome.lines;
        EXPECT_EQ(verdict.received, c.received) << c.name;
        EXPECT_EQ(verdict.lost, c.lost) << c.name;
        EXPECT_EQ(verdict.duplicated, c.duplicated) << c.name;
        EXPECT_EQ(verdict.reordered, c.reordered) << c.name;
        EXPECT_EQ(ExitCodeOf(verdict), c.exitCode) << c.name;
    }
}

TEST(GameSim, KeepsTheProxysInjectionsOutOfTheCountAndShowsItsChat) {
    // The third byte of these hand-written packets is their total size and has to match the array:
    // 6 here, 9 and 15 for the two below.
    const ByteArray empty{0xF7, 0x0C, 0x06, 0x00, 0x00, 0x00};
    // The proxy's own lag screen around an empty time slot, laggers 3 and 5.
    const ByteArray stopLag3{0xF7, 0x11, 0x09, 0x00, 0x03, 0x60, 0xEA, 0x00, 0x00};
    const ByteArray startLag{0xF7, 0x10, 0x0F, 0x00, 0x02, 0x03, 0x60, 0xEA,
                             0x00, 0x00, 0x05, 0x60, 0xEA, 0x00, 0x00};
    Script script;
    // Three numbered slots are mixed with three empty ones, two lag packets and three chat lines.
    // The first two empty slots come before slot 1, the third between the lag packets.
    script.packets = {
        wire::BuildChatFromHost(kPlayerId, {kPlayerId}, 16, {}, "in the lobby"),
        empty,
        empty,
        wire::BuildTimeSlot(100, 1),
        wire::BuildChatFromHost(kPlayerId, {kPlayerId}, 32, {0, 0, 0, 0},
                                "You have been disconnected from the server."),
        stopLag3,
        empty,
        startLag,
        wire::BuildTimeSlot(100, 2),
        wire::BuildChatFromHost(kPlayerId, {kPlayerId}, 32, {0, 0, 0, 0},
                                "Reconnected to the game!"),
        wire::BuildTimeSlot(100, 3),
    };
    // The last number counts the numbered slots only; if the injected packets were counted as
    // well, the session would end in a mismatch.
    script.endAfter = 3;
    const Outcome outcome = Play(script);
    const SessionVerdict& verdict = outcome.verdict;
    EXPECT_EQ(ExitCodeOf(verdict), kExitClean) << outcome.lines;
    EXPECT_EQ(verdict.received, 3u);
    // The comparison covers the order of the kinds as well as their counts.
    EXPECT_EQ(verdict.extras, (std::vector<std::pair<std::string, uint32_t>>{
                                  {"empty", 3}, {"lag", 2}, {"chat", 3}}));
    EXPECT_EQ(outcome.chat, (std::vector<std::string>{"in the lobby",
                                                      "You have been disconnected from the server.",
                                                      "Reconnected to the game!"}));
    // Chat has to appear in the event lines too, with its prefix and as a whole line.
    EXPECT_NE(outcome.lines.find("[game] chat: You have been disconnected from the server.\n"),
              std::string::npos)
        << outcome.lines;
}

TEST(GameSim, TellsHowTheSessionEnded) {
    const ByteArray rejected = wire::BuildChatFromHost(kPlayerId, {kPlayerId}, 32, {0, 0, 0, 0},
                                                       "Reconnection rejected by server!");
    struct Case {
        const char* name;
        Script script;
        SessionOutcome outcome;
        int exitCode;
    };
    // An end number of 0 makes the host close without an end of session. The second and third
    // cases both close after slot 1 and differ only in the rejection chat, which turns a failed
    // session into a rejected one. In the last case an acknowledgement, which belongs to the
    // reconnect protocol, arrives between two slots.
    const Case cases[] = {
        {"end of session, then our leave",
         {TimeSlots({1}), 1},
         SessionOutcome::kComplete,
         kExitClean},
        {"closed after the rejection",
         {{wire::BuildTimeSlot(100, 1), rejected}, 0},
         SessionOutcome::kRejected,
         kExitRejected},
        {"closed without a word", {TimeSlots({1}), 0}, SessionOutcome::kFailed, kExitFailed},
        {"a reconnect message reaches the game",
         {{wire::BuildTimeSlot(100, 1), wire::BuildAck(1), wire::BuildTimeSlot(100, 2)}, 0},
         SessionOutcome::kFailed,
         kExitFailed},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Play(c.script);
        EXPECT_EQ(outcome.verdict.outcome, c.outcome) << c.name << "\n" << outcome.lines;
        EXPECT_EQ(ExitCodeOf(outcome.verdict), c.exitCode) << c.name;
    }
}

TEST(GameSim, ConnectionThatNeverCompletesFails) {
    CapturedLines lines;
    GameSimOptions options;
    options.address = "127.0.0.1";
    options.port = UnusedPort();
    // Far below the 5000 ms that WaitUntil allows by default, so the simulator's own limit runs
    // out before the test's.
    options.connectWaitMs = 200;
    CGameSim game(options, lines.Sink());
    game.Start();
    // No runner is used here: each poll updates the game on this thread and then asks whether it
    // has finished.
    EXPECT_TRUE(WaitUntil([&] {
        game.Update(1000);
        return game.IsFinished();
    })) << lines.Text();
    EXPECT_EQ(game.GetVerdict().outcome, SessionOutcome::kFailed) << lines.Text();
    EXPECT_EQ(ExitCodeOf(game.GetVerdict()), kExitFailed);
}

}  // namespace
