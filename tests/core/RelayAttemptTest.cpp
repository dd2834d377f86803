// Each way a reconnect attempt can end before the host bot's resume answer:
// the end is logged once with what happened, the player gets at most one
// line about it, and the next attempt starts ten seconds after this one
// started (at once if those have passed), never sooner.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/CGameRelay.h"
#include "core/RelayHarness.h"
#include "core/RelayLimits.h"
#include "support/ResetProbe.h"

namespace {

using relaylimits::kConnectTimeoutSeconds;
using relaylimits::kSilenceTimeoutSeconds;

// The handshake's empty-slot limit: each slot still to feed buys a minute on
// top of the current one.
constexpr uint8_t kEmptySlotLimit = 3;
constexpr uint32_t kProtectionWindowSeconds =
    (kEmptySlotLimit + 1) * relaylimits::kOutageTimerSeconds;
// Play after the last time slot before the link breaks; the chat counts the
// seconds that remain from that slot.
constexpr uint32_t kPlayBeforeTheBreakSeconds = 10;
constexpr uint32_t kRemainsAtFirstAttempt = kProtectionWindowSeconds - kPlayBeforeTheBreakSeconds;
constexpr uint32_t kAttemptIntervalSeconds = relaylimits::kAttemptIntervalMs / 1000;
// Steps without time passing once the end is logged: a next attempt started
// too soon would show within the first few.
constexpr int kStepsAfterTheEnd = 20;

// What the host bot (or the line) does during the first attempt, in order.
enum class Move {
    kCloseResumePort,
    // Closes the relaying link and waits for the first attempt to start.
    kBreakTheLink,
    kAccept,
    // Reads the whole resume request.
    kReadRequest,
    kClose,
    kReset,
    kOpenResumePortAgain,
    // Lets the fake clock run to a second before the end is due, and checks
    // that the end has not been logged yet.
    kRunToJustBeforeTheEnd,
    kRunOneMoreSecond,
};

struct Case {
    const char* name;
    std::vector<Move> moves;
    // The log between the first attempt's line and the next one's.
    std::vector<std::string> attemptLog;
    // The chat line about the end, if any.
    const char* endChat;
    // Fake seconds from the first attempt's start to the end being seen.
    uint32_t endsAfter;
    // Seconds that remain, shown with the second attempt: it starts ten
    // seconds after the first did, or when the end is seen if that is later.
    uint32_t secondAttemptRemains;
};

const char* const kReconnected = "Reconnected to remote server, waiting for synchronization";
// A RECONNECT_RESUME request is 13 bytes.
constexpr std::size_t kResumeRequestSize = 13;

const Case kCases[] = {
    {"NeverCompletesPortRefused",
     {Move::kCloseResumePort, Move::kBreakTheLink, Move::kRunToJustBeforeTheEnd,
      // The first attempt's connects were refused already; the next may connect.
      Move::kOpenResumePortAgain, Move::kRunOneMoreSecond},
     {"Connect to remote server timed out"},
     nullptr,
     kConnectTimeoutSeconds,
     kRemainsAtFirstAttempt - kAttemptIntervalSeconds},
    {"AcceptedThenClosed",
     {Move::kBreakTheLink, Move::kAccept, Move::kClose},
     {kReconnected, "Disconnected from remote server"},
     "You have been disconnected from the server.",
     0,
     kRemainsAtFirstAttempt - kAttemptIntervalSeconds},
    {"AcceptedThenReset",
     {Move::kBreakTheLink, Move::kAccept, Move::kReset},
     {kReconnected, "Disconnected from remote server due to socket error"},
     "You have been disconnected from the server due to a socket error.",
     0,
     kRemainsAtFirstAttempt - kAttemptIntervalSeconds},
    {"RequestReadThenClosed",
     {Move::kBreakTheLink, Move::kAccept, Move::kReadRequest, Move::kClose},
     {kReconnected, "Disconnected from remote server"},
     "You have been disconnected from the server.",
     0,
     kRemainsAtFirstAttempt - kAttemptIntervalSeconds},
    {"RequestReadThenSilent",
     {Move::kBreakTheLink, Move::kAccept, Move::kReadRequest, Move::kRunToJustBeforeTheEnd,
      Move::kRunOneMoreSecond},
     {kReconnected, "Disconnected from remote server due to 15 second timeout"},
     "You have been timed out from the server.",
     kSilenceTimeoutSeconds,
     kRemainsAtFirstAttempt - kSilenceTimeoutSeconds},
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
    const bool resets = std::count(c.moves.begin(), c.moves.end(), Move::kReset) > 0;
    if (resets && !ResetReadsAsAnError()) {
        seen.attemptLog.back() = "Disconnected from remote server";
        seen.endChat = "You have been disconnected from the server.";
    }
    return seen;
}

std::string Remains(uint32_t seconds) {
    return "Attempting to reconnect... (" + std::to_string(seconds) + " seconds remain)";
}

// Plays a case's moves against the harness's relay.
class FirstAttempt {
public:
    FirstAttempt(RelayHarness& h, const Case& c)
        : h(h), c(c), resumePort(h.resumeListener.Port()) {}

    void Play(Move move) {
        switch (move) {
            case Move::kCloseResumePort:
                h.resumeListener.Close();
                break;
            case Move::kBreakTheLink:
                // A break of the relaying link starts the first attempt at once.
                h.bot.Socket().Close();
                ASSERT_TRUE(h.StepUntil([&] { return h.LogHas("Attempting to reconnect"); }));
                break;
            case Move::kAccept:
                peer = h.resumeListener.Accept();
                ASSERT_TRUE(peer.IsOpen());
                break;
            case Move::kReadRequest: {
                std::string request;
                ASSERT_TRUE(h.StepUntil([&] {
                    request += peer.ReceiveAvailable(1);
                    return request.size() >= kResumeRequestSize;
                }));
                break;
            }
            case Move::kClose:
                peer.Close();
                break;
            case Move::kReset:
                peer.Reset();
                break;
            case Move::kOpenResumePortAgain:
                ASSERT_TRUE(h.resumeListener.Listen("127.0.0.2", resumePort));
                break;
            case Move::kRunToJustBeforeTheEnd:
                // The end, seen after its time: not before, whatever the steps.
                h.AdvanceSeconds(c.endsAfter - 1);
                EXPECT_EQ(BetweenAttempts(h.LogMessages()),
                          std::vector<std::string>(c.attemptLog.begin(), c.attemptLog.end() - 1));
                break;
            case Move::kRunOneMoreSecond:
                h.AdvanceSeconds(1);
                break;
        }
    }

private:
    RelayHarness& h;
    const Case& c;
    const uint16_t resumePort;
    LoopbackPeer peer;
};

class RelayAttempt : public testing::TestWithParam<Case> {};

TEST_P(RelayAttempt, EndsOnceAndTheNextStartsTenSecondsAfterIt) {
    const Case c = AsTheSystemReportsIt(GetParam());
    RelayHarness h;
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    ASSERT_NO_FATAL_FAILURE(h.ArmProtection(kEmptySlotLimit));
    h.AdvanceSeconds(kPlayBeforeTheBreakSeconds);

    FirstAttempt first(h, c);
    for (const Move move : c.moves) {
        ASSERT_NO_FATAL_FAILURE(first.Play(move));
    }

    // The end is logged once, whatever the steps.
    ASSERT_TRUE(h.StepUntil(
        [&] { return BetweenAttempts(h.LogMessages()).size() >= c.attemptLog.size(); }));
    for (int i = 0; i < kStepsAfterTheEnd; ++i) {
        h.Step();
    }
    if (c.endsAfter < kAttemptIntervalSeconds) {
        // Waiting: no second attempt before ten seconds since the first.
        EXPECT_TRUE(h.host->GetRelay()->IsWaitingToRetry());
        h.AdvanceSeconds(kAttemptIntervalSeconds - 1 - c.endsAfter);
        EXPECT_EQ(Count(h.LogMessages(), "Attempting to reconnect"), 1u);
        // Any connect made by now is queued already: no need to wait for it.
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

    std::vector<std::string> chat{"You have been disconnected from the server.",
                                  Remains(kRemainsAtFirstAttempt)};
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
