// What each message of the host bot does in each state of the link: a host
// bot that sends anything at any time costs the player neither packets nor
// the protection.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/CGameRelay.h"
#include "core/RelayHarness.h"
#include "sim-common/ReferenceWire.h"

namespace {

// The states lie along one path, and Reach walks a fresh session down it as far as the row asks.
enum class State {
    kRelaying,  // linked, no handshake answer yet
    kArmed,     // answered, started, a time slot seen
    kResuming,  // a break, the resume request received, no answer yet
    kResumed,   // the resume answered once
};

const char* Name(State state) {
    switch (state) {
        case State::kRelaying:
            return "relaying";
        case State::kArmed:
            return "armed";
        case State::kResuming:
            return "resuming";
        case State::kResumed:
            return "resumed";
    }
    return "?";
}

// The game's actions 1 to 3 reach the host bot, none acknowledged.
void PlayThreeActions(RelayHarness& h) {
    // The numbers let a later replay be recognised by content and order.
    for (uint32_t n = 1; n <= 3; ++n) {
        h.game.Send(wire::BuildAction(n));
    }
    ASSERT_TRUE(h.StepUntil([&] { return h.bot.Pending().size() >= 3; }));
    // With the originals gone from the bot's queue, an action found there later was sent again.
    h.DrainPackets();
}

// The actions are played before the link is broken, so both resume states start with three actions
// the bot never acknowledged. A failed assertion leaves only Reach, which is why the caller wraps
// it.
void Reach(RelayHarness& h, State state) {
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    if (state != State::kRelaying) {
        ASSERT_NO_FATAL_FAILURE(h.ArmProtection(3));
    }
    ASSERT_NO_FATAL_FAILURE(PlayThreeActions(h));
    if (state == State::kRelaying || state == State::kArmed) {
        return;
    }
    // Closing the bot's socket is the break. AcceptResume then puts the new connection in h.bot,
    // so later sends go over the resumed link, and a non-empty result means the resume request
    // came.
    h.bot.Socket().Close();
    ASSERT_FALSE(h.AcceptResume().empty());
    if (state == State::kResumed) {
        // Answers with 3, the number of actions played; the resuming row answers with 0 and
        // expects actions 1 to 3 again.
        h.bot.Send(wire::BuildResumeAnswer(3));
        ASSERT_TRUE(h.StepUntil([&] {
            const auto chat = RelayHarness::ChatTexts(h.game.Pending());
            return std::find(chat.begin(), chat.end(), "Reconnected to the game!") != chat.end();
        }));
    }
    // Clears the chat and packets of the way here, since the rows compare the player's chat
    // exactly.
    h.DrainPackets();
}

// Counts whole lines over the entire session. Draining does not touch the log, so lines from Reach
// are included and the test has to allow for them.
std::size_t LogCount(const RelayHarness& h, const std::string& line) {
    const std::vector<std::string> log = h.LogMessages();
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), line));
}

// What a row expects after its message. The first three are checked with the relay still running;
// an ended relay is checked on its own, as there is none left to query.
enum class Action {
    kIgnored,  // nothing to either side, nothing logged, the relay goes on
    kResumed,  // the lacking packets replayed once, the player told
    kTaken,    // the handshake's protection set up and logged
    kEnded,    // the relay ends, the player told
};

TEST(RelayMessageTable, EachHostBotMessageHasOneActionInEachState) {
    struct Row {
        State state;
        const char* message;
        ByteArray bytes;
        Action action;
    };
    const Row rows[] = {
        {State::kRelaying, "resume answer", wire::BuildResumeAnswer(0), Action::kIgnored},
        {State::kArmed, "resume answer", wire::BuildResumeAnswer(0), Action::kIgnored},
        {State::kResuming, "resume answer", wire::BuildResumeAnswer(0), Action::kResumed},
        {State::kResumed, "resume answer", wire::BuildResumeAnswer(0), Action::kIgnored},
        {State::kRelaying, "handshake answer", wire::BuildHandshakeAnswer(1, 9, 99, 0),
         Action::kTaken},
        {State::kArmed, "handshake answer", wire::BuildHandshakeAnswer(1, 9, 99, 0),
         Action::kIgnored},
        {State::kResuming, "handshake answer", wire::BuildHandshakeAnswer(1, 9, 99, 0),
         Action::kIgnored},
        {State::kRelaying, "reject", wire::BuildReject(2), Action::kEnded},
        {State::kArmed, "reject", wire::BuildReject(2), Action::kEnded},
        {State::kResuming, "reject", wire::BuildReject(2), Action::kEnded},
    };
    // Each row gets its own harness, so no row inherits state from another. The trace names the
    // row in a failure, for example "armed, reject". A failed ASSERT ends the whole test, while a
    // failed EXPECT lets the remaining rows run.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Name(row.state)) + ", " + row.message);
        RelayHarness h;
        ASSERT_NO_FATAL_FAILURE(Reach(h, row.state));
        // Read before the message is sent, because a session in the resumed state has already been
        // through one resume.
        const uint32_t resumesBefore = h.host->GetRelay()->GetResumeCount();
        const std::size_t handshakeLinesBefore =
            LogCount(h, "Handshake complete, disconnect protection ready (180 second buffer)");

        h.bot.Send(row.bytes);
        // No ping follows here: the relay is expected to go, so nothing would pass the ping on,
        // and the checks below need a live relay.
        if (row.action == Action::kEnded) {
            EXPECT_TRUE(h.StepUntil([&] { return h.host->GetRelay() == nullptr; }));
            EXPECT_EQ(RelayHarness::ChatTexts(h.game.Pending()),
                      std::vector<std::string>{"Reconnection rejected by server!"});
            EXPECT_EQ(h.host->GetLastRelayEnd(), CGameRelay::EndReason::kRejected);
            continue;
        }
        // A ping behind it: once the game has it, the message was handled.
        h.bot.Send(wire::BuildPing());
        // Reach drained the game's queue and sent no pings, so a ping found here is the one just
        // sent.
        ASSERT_TRUE(h.StepUntil([&] {
            return std::any_of(h.game.Pending().begin(), h.game.Pending().end(),
                               [](const ByteArray& p) { return p[1] == 0x01; });
        }));
        // The wait above ends on the game's side; one more step lets the bot collect what the
        // relay sent to it.
        h.Step();
        // Fatal, because the resume count is read through this pointer below.
        ASSERT_NE(h.host->GetRelay(), nullptr);
        std::vector<uint32_t> replayed;
        for (const ByteArray& p : h.bot.Pending()) {
            if (p[0] == 0xF7 && p[1] == 0x26) {
                replayed.push_back(wire::ReadTrailingNumber(p));
            }
        }
        const std::vector<std::string> chat = RelayHarness::ChatTexts(h.game.Pending());
        const uint32_t resumes = h.host->GetRelay()->GetResumeCount();
        // This line belongs to the row's own handshake answer: one means it was taken, none that
        // it was ignored.
        const std::size_t handshakeLines =
            LogCount(h, "Handshake complete, disconnect protection ready (60 second buffer)");
        switch (row.action) {
            case Action::kResumed:
                // Comparing the full list catches a missing, repeated or misordered action alike.
                EXPECT_EQ(replayed, (std::vector<uint32_t>{1, 2, 3}));
                EXPECT_EQ(chat, std::vector<std::string>{"Reconnected to the game!"});
                EXPECT_EQ(resumes, resumesBefore + 1);
                break;
            case Action::kTaken:
                EXPECT_TRUE(replayed.empty());
                EXPECT_EQ(handshakeLines, 1u);
                break;
            case Action::kIgnored:
                EXPECT_TRUE(replayed.empty());
                EXPECT_TRUE(chat.empty());
                EXPECT_EQ(resumes, resumesBefore);
                EXPECT_EQ(handshakeLines, 0u);
                EXPECT_EQ(LogCount(h,
                                   "Handshake complete, disconnect protection ready "
                                   "(180 second buffer)"),
                          handshakeLinesBefore);
                // The log still holds the line from Reach's own resume, so the expected count is
                // one in the resumed state and zero before a resume.
                EXPECT_EQ(LogCount(h, "Reconnected to the game"), resumesBefore);
                break;
            // Not reached, since such rows left the loop body above; the case keeps the switch
            // complete.
            case Action::kEnded:
                break;
        }
    }
}

}  // namespace
