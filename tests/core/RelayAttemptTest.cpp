// Each way a reconnect attempt can end before the host bot's resume answer:
// the end is logged once with what happened, the player gets at most one
// line about it, and the next attempt starts ten seconds after this one
// started (at once if those have passed), never sooner.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/CGameRelay.h"
#include "core/RelayHarness.h"
#include "support/ResetProbe.h"

namespace {

enum class AttemptEnd {
    kNeverCompletes,
    kAcceptedThenClosed,
    kAcceptedThenReset,
    kRequestReadThenClosed,
    kRequestReadThenSilent,
};

struct Case {
    const char* name;
    AttemptEnd end;
    // The log between the first attempt's line and the next one's.
    std::vector<std::string> attemptLog;
    // The chat line about the end, if any.
    const char* endChat;
    // Fake seconds from the first attempt's start to the end being seen.
    uint32_t endsAfter;
    // Seconds that remain, shown with the second attempt.
    uint32_t secondAttemptRemains;
};

const char* const kReconnected = "Reconnected to remote server, waiting for synchronization";
// A RECONNECT_RESUME request is 13 bytes.
constexpr std::size_t kResumeRequestSize = 13;

const Case kCases[] = {
    {"NeverCompletesPortRefused",
     AttemptEnd::kNeverCompletes,
     {"Connect to remote server timed out"},
     nullptr,
     10,
     220},
    {"AcceptedThenClosed",
     AttemptEnd::kAcceptedThenClosed,
     {kReconnected, "Disconnected from remote server"},
     "You have been disconnected from the server.",
     0,
     220},
    {"AcceptedThenReset",
     AttemptEnd::kAcceptedThenReset,
     {kReconnected, "Disconnected from remote server due to socket error"},
     "You have been disconnected from the server due to a socket error.",
     0,
     220},
    {"RequestReadThenClosed",
     AttemptEnd::kRequestReadThenClosed,
     {kReconnected, "Disconnected from remote server"},
     "You have been disconnected from the server.",
     0,
     220},
    {"RequestReadThenSilent",
     AttemptEnd::kRequestReadThenSilent,
     {kReconnected, "Disconnected from remote server due to 15 second timeout"},
     "You have been timed out from the server.",
     15,
     215},
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

std::size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// The log lines between the first two "Attempting to reconnect" lines.
std::vector<std::string> BetweenAttempts(const std::vector<std::string>& log) {
    const auto first = std::find(log.begin(), log.end(), "Attempting to reconnect");
    if (first == log.end()) {
        return {};
    }
    const auto second = std::find(first + 1, log.end(), "Attempting to reconnect");
    return std::vector<std::string>(first + 1, second);
}

// Wine's emulation of Windows Sockets takes the error of a reset that came
// before the connect was polled and reads it as a clean close (Linux and
// Windows report ECONNRESET); the attempt's end is then told as a close.
Case AsTheSystemReportsIt(const Case& c) {
    Case seen = c;
    if (c.end == AttemptEnd::kAcceptedThenReset && !ResetReadsAsAnError()) {
        seen.attemptLog.back() = "Disconnected from remote server";
        seen.endChat = "You have been disconnected from the server.";
    }
    return seen;
}

std::string Remains(uint32_t seconds) {
    return "Attempting to reconnect... (" + std::to_string(seconds) + " seconds remain)";
}

class RelayAttempt : public testing::TestWithParam<Case> {};

TEST_P(RelayAttempt, EndsOnceAndTheNextStartsTenSecondsAfterIt) {
    const Case c = AsTheSystemReportsIt(GetParam());
    RelayHarness h;
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    ASSERT_NO_FATAL_FAILURE(h.ArmProtection(3));
    const uint16_t resumePort = h.resumeListener.Port();
    if (c.end == AttemptEnd::kNeverCompletes) {
        h.resumeListener.Close();
    }
    h.AdvanceSeconds(10);

    // A break of the relaying link starts the first attempt at once.
    h.bot.Socket().Close();
    ASSERT_TRUE(h.StepUntil([&] { return h.LogHas("Attempting to reconnect"); }));
    LoopbackPeer first;
    if (c.end != AttemptEnd::kNeverCompletes) {
        first = h.resumeListener.Accept();
        ASSERT_TRUE(first.IsOpen());
    }
    switch (c.end) {
        case AttemptEnd::kNeverCompletes:
            break;
        case AttemptEnd::kAcceptedThenClosed:
            first.Close();
            break;
        case AttemptEnd::kAcceptedThenReset:
            first.Reset();
            break;
        case AttemptEnd::kRequestReadThenClosed:
        case AttemptEnd::kRequestReadThenSilent: {
            std::string request;
            ASSERT_TRUE(h.StepUntil([&] {
                request += first.ReceiveAvailable(1);
                return request.size() >= kResumeRequestSize;
            }));
            if (c.end == AttemptEnd::kRequestReadThenClosed) {
                first.Close();
            }
            break;
        }
    }

    // The end, seen after its time: logged once, whatever the steps.
    if (c.endsAfter > 0) {
        h.AdvanceSeconds(c.endsAfter - 1);
        EXPECT_EQ(BetweenAttempts(h.LogMessages()),
                  std::vector<std::string>(c.attemptLog.begin(), c.attemptLog.end() - 1));
        if (c.end == AttemptEnd::kNeverCompletes) {
            // Open again for the next attempt; the first was refused already.
            ASSERT_TRUE(h.resumeListener.Listen("127.0.0.2", resumePort));
        }
        h.AdvanceSeconds(1);
    }
    ASSERT_TRUE(h.StepUntil(
        [&] { return BetweenAttempts(h.LogMessages()).size() >= c.attemptLog.size(); }));
    for (int i = 0; i < 20; ++i) {
        h.Step();
    }
    if (c.endsAfter < 10) {
        // Waiting: no second attempt before ten seconds since the first.
        EXPECT_TRUE(h.host->GetRelay()->IsWaitingToRetry());
        h.AdvanceSeconds(9 - c.endsAfter);
        EXPECT_EQ(Count(h.LogMessages(), "Attempting to reconnect"), 1u);
        EXPECT_FALSE(h.resumeListener.Accept(1).IsOpen());
        h.AdvanceSeconds(1);
    }
    EXPECT_EQ(Count(h.LogMessages(), "Attempting to reconnect"), 2u);
    EXPECT_EQ(BetweenAttempts(h.LogMessages()), c.attemptLog);
    EXPECT_FALSE(h.host->GetRelay()->IsWaitingToRetry());

    // The second attempt meets a host bot that behaves: the resume completes.
    ASSERT_EQ(h.AcceptResume().size(), kResumeRequestSize);
    h.bot.Send(wire::BuildResumeAnswer(0));
    ASSERT_TRUE(h.StepUntil([&] { return h.LogHas("Reconnected to the game"); }));
    ASSERT_TRUE(h.StepUntil([&] {
        return Count(RelayHarness::ChatTexts(h.game.Pending()), "Reconnected to the game!") > 0;
    }));

    std::vector<std::string> chat{"You have been disconnected from the server.", Remains(230)};
    if (c.endChat != nullptr) {
        chat.push_back(c.endChat);
    }
    chat.push_back(Remains(c.secondAttemptRemains));
    chat.push_back("Reconnected to the game!");
    EXPECT_EQ(RelayHarness::ChatTexts(h.game.Pending()), chat);
    EXPECT_EQ(h.host->GetRelay()->GetResumeCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EachEnd, RelayAttempt, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// A resumed link that breaks is relaying again: its next attempt starts at
// once, even within ten seconds of the attempt that resumed it.
TEST(RelayAttemptPacing, ABreakAfterAResumeStartsAnAttemptAtOnce) {
    RelayHarness h;
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    ASSERT_NO_FATAL_FAILURE(h.ArmProtection(3));
    h.bot.Socket().Close();
    ASSERT_EQ(h.AcceptResume().size(), kResumeRequestSize);
    h.bot.Send(wire::BuildResumeAnswer(0));
    ASSERT_TRUE(h.StepUntil([&] { return h.LogHas("Reconnected to the game"); }));

    h.bot.Socket().Close();
    ASSERT_EQ(h.AcceptResume().size(), kResumeRequestSize);
    EXPECT_EQ(Count(h.LogMessages(), "Attempting to reconnect"), 2u);
}

}  // namespace
