// While an attempt's connect has not completed, a fresh connect to the resume
// port starts every second beside the pending ones (at most three pending,
// the oldest closed beyond that); the first to complete carries the resume
// and the others are closed. The attempt stays one attempt: one log line, one
// chat pair, ten seconds. The line is a listener whose queue is full, so the
// system drops each opening segment and the connect stays pending; the
// system's connection table shows those connects, which no peer sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/RelayHarness.h"
#include "support/ConnectionTable.h"

namespace {

enum class Line {
    // Never answers within the attempt.
    kSilent,
    // Comes back just before the third fresh connect starts.
    kBackAtTheThirdFreshConnect,
    // Answers the first connect after 2.5 s.
    kSlow,
    // The resume port refuses: nothing listens there.
    kRefused,
};

struct Case {
    const char* name;
    Line line;
    // Connects the first attempt starts.
    std::size_t connects;
    // The first attempt's log after its "Attempting to reconnect".
    std::vector<std::string> attemptLog;
};

const char* const kAddress = "127.0.0.2";
const char* const kReconnected = "Reconnected to remote server, waiting for synchronization";
const char* const kTimedOut = "Connect to remote server timed out";
constexpr std::size_t kResumeRequestSize = 13;

const Case kCases[] = {
    {"SilentLine", Line::kSilent, 10, {kTimedOut}},
    {"BackAtTheThirdFreshConnect", Line::kBackAtTheThirdFreshConnect, 4, {kReconnected}},
    {"SlowLine", Line::kSlow, 3, {kReconnected}},
    {"RefusedAtOnce", Line::kRefused, 1, {kTimedOut}},
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

std::size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

std::vector<std::string> After(const std::vector<std::string>& log, const std::string& line) {
    const auto found = std::find(log.begin(), log.end(), line);
    return found == log.end() ? std::vector<std::string>()
                              : std::vector<std::string>(found + 1, log.end());
}

std::string Remains(uint32_t seconds) {
    return "Attempting to reconnect... (" + std::to_string(seconds) + " seconds remain)";
}

uint16_t LocalPort(const LoopbackPeer& peer) {
    platform::SocketAddress address{};
    platform::LocalAddress(peer.Handle(), &address);
    return platform::NetworkToHost16(address.port);
}

// Connects until the listener's queue is full: the connect that stays
// pending is given up, the connected ones are returned.
std::vector<LoopbackPeer> FillQueue(uint16_t port) {
    std::vector<LoopbackPeer> fillers;
    for (int i = 0; i < 16; ++i) {
        LoopbackPeer filler;
        if (!filler.ConnectTo(kAddress, port, 300)) {
            return fillers;
        }
        fillers.push_back(std::move(filler));
    }
    ADD_FAILURE() << "the listener's queue never filled";
    return fillers;
}

// The resume request's connection. With one place in the queue, two of the
// relay's connects may complete at once from the relay's side (the system
// answers both opening segments and queues the first); the relay keeps one
// and resets the other, which may be the one queued first.
ByteArray AcceptResumeRequest(RelayHarness& h) {
    for (int connection = 0; connection < 3; ++connection) {
        const ByteArray request = h.AcceptResume();
        if (!request.empty()) {
            return request;
        }
    }
    return ByteArray();
}

class RelayConnectRace : public testing::TestWithParam<Case> {
protected:
    // Ports of the relay's connects pending now; each joins `seen`.
    std::vector<uint16_t> Pending() {
        const std::vector<uint16_t> ports =
            PortsInState(ConnectionsTo(kAddress, resumePort), kStateSynSent);
        seen.insert(ports.begin(), ports.end());
        return ports;
    }
    // The relay's established connection to the resume port, 0 if none.
    uint16_t Established() {
        uint16_t found = 0;
        for (uint16_t port : PortsInState(ConnectionsTo(kAddress, resumePort), kStateEstablished)) {
            if (fillerPorts.count(port) == 0) {
                EXPECT_EQ(found, 0) << "more than one connection completed";
                found = port;
            }
        }
        return found;
    }
    void AdvanceOneSecond() {
        h.clock.AdvanceSeconds(1);
        h.Step();
    }

    RelayHarness h;
    uint16_t resumePort = 0;
    std::set<uint16_t> seen;
    std::set<uint16_t> fillerPorts;
};

TEST_P(RelayConnectRace, StartsAFreshConnectEachSecondAndKeepsTheFirstToComplete) {
    const Case& c = GetParam();
    if (c.line != Line::kRefused && !ConnectionTableReadable()) {
        GTEST_SKIP() << "no connection table to see pending connects in";
    }
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    ASSERT_NO_FATAL_FAILURE(h.ArmProtection(3));
    resumePort = h.resumeListener.Port();
    std::vector<LoopbackPeer> fillers;
    if (c.line == Line::kRefused) {
        h.resumeListener.Close();
    } else {
        ASSERT_TRUE(h.resumeListener.Listen(kAddress, resumePort, 0));
        fillers = FillQueue(resumePort);
        ASSERT_FALSE(fillers.empty());
        for (const LoopbackPeer& filler : fillers) {
            fillerPorts.insert(LocalPort(filler));
        }
    }
    h.AdvanceSeconds(10);

    h.bot.Socket().Close();
    ASSERT_TRUE(h.StepUntil([&] { return h.LogHas("Attempting to reconnect"); }));
    h.Step();
    switch (c.line) {
        case Line::kSilent:
            for (std::size_t second = 1; second <= 9; ++second) {
                ASSERT_EQ(Pending().size(), std::min<std::size_t>(second, 3)) << second;
                AdvanceOneSecond();
            }
            ASSERT_EQ(Pending().size(), 3u);
            EXPECT_EQ(Count(h.LogMessages(), "Attempting to reconnect"), 1u);
            AdvanceOneSecond();
            ASSERT_TRUE(h.StepUntil([&] { return h.LogHas(kTimedOut); }));
            break;
        case Line::kBackAtTheThirdFreshConnect: {
            for (std::size_t second = 1; second <= 3; ++second) {
                ASSERT_EQ(Pending().size(), second);
                if (second < 3) {
                    AdvanceOneSecond();
                }
            }
            // One place in the queue: the next opening segment is answered.
            h.resumeListener.Accept(1000);
            AdvanceOneSecond();
            ASSERT_TRUE(h.StepUntil([&] { return h.LogHas(kReconnected); }));
            const uint16_t winner = Established();
            EXPECT_EQ(seen.count(winner), 0u) << "an older connect completed";
            seen.insert(winner);
            break;
        }
        case Line::kSlow: {
            // An answer 2.5 s after the first connect's opening segment
            // finds that connect still pending, and completes it.
            const std::vector<uint16_t> first = Pending();
            ASSERT_EQ(first.size(), 1u);
            AdvanceOneSecond();
            AdvanceOneSecond();
            h.clock.AdvanceMilliseconds(900);
            h.Step();
            const std::vector<uint16_t> pending = Pending();
            EXPECT_EQ(pending.size(), 3u);
            EXPECT_NE(std::find(pending.begin(), pending.end(), first[0]), pending.end())
                << "the first connect was closed before its answer could come";
            h.resumeListener.Accept(1000);
            ASSERT_TRUE(h.StepUntil([&] { return h.LogHas(kReconnected); }));
            EXPECT_EQ(seen.count(Established()), 1u);
            break;
        }
        case Line::kRefused:
            // Open again at once: a fresh connect would now complete.
            h.Step();
            ASSERT_TRUE(h.resumeListener.Listen(kAddress, resumePort));
            h.AdvanceSeconds(9);
            EXPECT_FALSE(h.resumeListener.Accept(1).IsOpen());
            h.AdvanceSeconds(1);
            ASSERT_TRUE(h.StepUntil([&] { return h.LogHas(kTimedOut); }));
            break;
    }

    if (c.line != Line::kRefused) {
        EXPECT_EQ(seen.size(), c.connects);
    }
    const std::vector<std::string> attemptLog = After(h.LogMessages(), "Attempting to reconnect");
    ASSERT_GE(attemptLog.size(), c.attemptLog.size());
    EXPECT_EQ(std::vector<std::string>(
                  attemptLog.begin(),
                  attemptLog.begin() + static_cast<std::ptrdiff_t>(c.attemptLog.size())),
              c.attemptLog);
    std::vector<std::string> chat{"You have been disconnected from the server.", Remains(230)};

    if (c.attemptLog.front() == kTimedOut) {
        // The next attempt starts at once, ten seconds after the first.
        ASSERT_TRUE(
            h.StepUntil([&] { return Count(h.LogMessages(), "Attempting to reconnect") == 2; }));
        if (c.line == Line::kSilent) {
            // The line is back: the next fresh connect is answered.
            h.resumeListener.Accept(1000);
            AdvanceOneSecond();
        }
        chat.push_back(Remains(220));
    } else {
        // The others were closed when the first completed.
        EXPECT_TRUE(Pending().empty());
    }
    ASSERT_EQ(AcceptResumeRequest(h).size(), kResumeRequestSize);
    h.bot.Send(wire::BuildResumeAnswer(0));
    ASSERT_TRUE(h.StepUntil([&] {
        return Count(RelayHarness::ChatTexts(h.game.Pending()), "Reconnected to the game!") > 0;
    }));
    chat.push_back("Reconnected to the game!");
    EXPECT_EQ(RelayHarness::ChatTexts(h.game.Pending()), chat);
}

INSTANTIATE_TEST_SUITE_P(EachLine, RelayConnectRace, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
