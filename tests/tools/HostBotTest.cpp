// hostbot-sim against a scripted game, and against a scripted proxy that
// speaks the reconnect protocol: handshake, acknowledgements, resume with
// the right or a wrong key, replay from the received count, and the faults
// it injects into the link.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hostbot-sim/CHostBotSim.h"
#include "platform/Clock.h"
#include "sim-common/GameMessages.h"
#include "sim-common/ReconnectMessages.h"
#include "support/WaitUntil.h"
#include "tools/CapturedLines.h"
#include "tools/ScriptedPeer.h"
#include "tools/SimRunner.h"

namespace {

// Shared settings for short sessions: time slots come 20 ms apart after a 30 ms lobby. Port 0 asks
// the system for a free port, so a test has to read the real one from GamePort() once the host has
// started. The fixed seed keeps runs alike.
HostBotOptions FastOptions() {
    HostBotOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.intervalMs = 20;
    options.lobbyMs = 30;
    options.ackPeriodMs = 100;
    options.durationMs = 0;
    options.resumeWaitMs = 5000;
    options.joinWaitMs = 5000;
    options.seedGiven = true;
    options.seed = 7;
    return options;
}

// A text that does not parse fails the test, but its entry is still added, so the result has one
// fault for each text and a caller may index it by the text's position.
std::vector<Fault> Faults(std::initializer_list<const char*> texts) {
    std::vector<Fault> faults;
    for (const char* text : texts) {
        Fault fault;
        EXPECT_TRUE(ParseFault(text, &fault)) << text;
        faults.push_back(fault);
    }
    return faults;
}

// hostbot-sim on a thread of its own, listening on free loopback ports.
class RunningHostBot {
public:
    // The lambda runs on the runner's thread: it updates the host once and returns whether the
    // session has finished. It captures this, so the object must stay where it was built.
    explicit RunningHostBot(const HostBotOptions& options)
        : host(options, lines.Sink()), started(host.Start()), runner([this] {
              host.Update(2000);
              return host.IsFinished();
          }) {}

    // Waits for the session to end and returns its verdict.
    SessionVerdict Verdict() {
        // This check is not fatal: when the session does not end in time, the captured log is
        // printed and the runner is still stopped below.
        EXPECT_TRUE(runner.WaitDone(5000)) << lines.Text();
        // The runner drives the host from its own thread, so it is stopped before the verdict is
        // read.
        runner.Stop();
        return host.GetVerdict();
    }

    // The order of these four members matters, as they are built in the order declared. The host
    // takes its sink from lines, Start() has to run before the runner first calls Update(), and
    // destruction goes the other way, with the runner gone before the host it uses.
    CapturedLines lines;
    CHostBotSim host;
    // Start()'s result is kept because a constructor cannot return it; a test can assert it before
    // connecting.
    const bool started;
    SimRunner runner;
};

// The packet numbered n among those the host bot sends (1, 2, 3, ... as the
// proxy counts them), in a session without lag screens.
std::string NumberedPacket(uint32_t n) {
    if (n == 1) {
        return "join accepted";
    }
    if (n == 2) {
        return "game started";
    }
    // Two packets come before the first time slot, so packet 3 is time slot 1 and packet 9 is time
    // slot 7.
    return "time slot " + std::to_string(n - 2);
}

// Names a packet in the same words as NumberedPacket, so that lists of received and expected
// packets can be compared directly. It looks at the first two bytes unchecked, which holds for
// packets from ScriptedPeer::Read, since those have at least four.
std::string Name(const ByteArray& packet) {
    uint32_t number = 0;
    if (packet[0] != wire::kGameHeader) {
        return "reconnect message " + std::to_string(packet[1]);
    }
    if (packet[1] == wire::kJoinAccepted) {
        return "join accepted";
    }
    if (packet[1] == wire::kGameStarted) {
        return "game started";
    }
    if (wire::ReadTimeSlotNumber(packet, &number)) {
        return "time slot " + std::to_string(number);
    }
    return "W3GS message " + std::to_string(packet[1]);
}

// The next count W3GS packets, by name, skipping acknowledgements.
std::vector<std::string> NextGamePackets(ScriptedPeer& peer, std::size_t count) {
    std::vector<std::string> names;
    ByteArray packet;
    // The size is tested before the read, so no packet beyond the last wanted one is taken from
    // the connection. A failed read ends the loop with a shorter list, which then differs from the
    // expected one.
    while (names.size() < count && peer.Read(&packet)) {
        if (packet[0] == wire::kGameHeader) {
            names.push_back(Name(packet));
        }
    }
    return names;
}

// The expected counterpart of NextGamePackets: first 6 and count 3 give time slots 4, 5 and 6.
std::vector<std::string> NumberedPackets(uint32_t first, std::size_t count) {
    std::vector<std::string> names;
    for (uint32_t n = first; names.size() < count; ++n) {
        names.push_back(NumberedPacket(n));
    }
    return names;
}

// Joins as the proxy does: the game's join request, then the handshake
// request once the join is accepted.
void JoinWithHandshake(ScriptedPeer& proxy, uint16_t port, ByteArray* answer) {
    // A failed ASSERT leaves only this helper, not the test that called it, which is why callers
    // wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(proxy.ConnectTo(port));
    ASSERT_TRUE(proxy.Send(wire::BuildJoinRequest("proxy")));
    ByteArray accepted;
    ASSERT_TRUE(proxy.ReadUntil(wire::kGameHeader, wire::kJoinAccepted, &accepted));
    ASSERT_TRUE(proxy.Send(wire::BuildHandshakeRequest()));
    // Game packets that arrive ahead of the answer are dropped here but stay in W3gsRead(), so
    // that count can still be used as the received count of a later resume.
    ASSERT_TRUE(proxy.ReadUntil(wire::kReconnectHeader, wire::kHandshake, answer));
}

// The session end carries 0 even when actions were sent, so this suits tests that do not check for
// losses. The test of lost actions sends its own last number instead.
void Leave(ScriptedPeer& peer) {
    peer.Send(wire::BuildSessionEnd(0));
    peer.Send(wire::BuildLeave(1));
}

TEST(HostBotSim, ReportsActionsLostDuplicatedOrReordered) {
    struct Case {
        const char* name;
        std::vector<uint32_t> actions;
        uint32_t lastSent;
        uint32_t lost;
        uint32_t duplicated;
        uint32_t reordered;
    };
    // The last number sent is what reveals a loss at the tail: after 1, 2, 3 with 5 as the last,
    // actions 4 and 5 are missing. In the swapped case 3 opens a gap at 2, and the late 2 closes
    // it again, so it counts as reordered and not as lost.
    const Case cases[] = {
        {"all in order", {1, 2, 3, 4, 5}, 5, 0, 0, 0},
        {"one dropped", {1, 2, 4, 5}, 5, 1, 0, 0},
        {"dropped at the tail", {1, 2, 3}, 5, 2, 0, 0},
        {"one duplicated", {1, 2, 2, 3}, 3, 0, 1, 0},
        {"two swapped", {1, 3, 2, 4}, 4, 0, 0, 1},
    };
    for (const Case& c : cases) {
        RunningHostBot bot(FastOptions());
        ASSERT_TRUE(bot.started) << bot.lines.Text();
        ScriptedPeer game;
        ASSERT_TRUE(game.ConnectTo(bot.host.GamePort()));
        game.Send(wire::BuildJoinRequest("game"));
        ByteArray packet;
        ASSERT_TRUE(game.ReadUntil(wire::kGameHeader, wire::kJoinAccepted, &packet));
        for (uint32_t action : c.actions) {
            game.Send(wire::BuildAction(action));
        }
        game.Send(wire::BuildSessionEnd(c.lastSent));
        game.Send(wire::BuildLeave(1));
        const SessionVerdict verdict = bot.Verdict();
        // Lost or repeated actions do not spoil the outcome; they show only in the counts.
        EXPECT_EQ(verdict.outcome, SessionOutcome::kComplete) << c.name << "\n" << bot.lines.Text();
        // Repeats count as received too: 1, 2, 2, 3 gives 4.
        EXPECT_EQ(verdict.received, c.actions.size()) << c.name;
        EXPECT_EQ(verdict.lost, c.lost) << c.name;
        EXPECT_EQ(verdict.duplicated, c.duplicated) << c.name;
        EXPECT_EQ(verdict.reordered, c.reordered) << c.name;
    }
}

TEST(HostBotSim, SpeaksNoReconnectProtocolToAGameThatDidNotAsk) {
    HostBotOptions options = FastOptions();
    // The alert belongs to the reconnect protocol, so even a scheduled one must not reach a peer
    // that sent no handshake request.
    options.faults = Faults({"0:alert"});
    RunningHostBot bot(options);
    ScriptedPeer game;
    ASSERT_TRUE(game.ConnectTo(bot.host.GamePort()));
    game.Send(wire::BuildJoinRequest("game"));
    ByteArray packet;
    // Long enough for the game start, the alert and a few acknowledgement periods.
    while (game.W3gsRead() < 20 && game.Read(&packet)) {
        EXPECT_EQ(packet[0], wire::kGameHeader) << Name(packet);
    }
    // Twenty packets are the join answer, the game start and 18 time slots. At 20 ms each those
    // slots take some 360 ms, which spans three acknowledgement periods of 100 ms. The check also
    // catches a link that ended early, which the loop alone would let pass.
    EXPECT_EQ(game.W3gsRead(), 20u);
    Leave(game);
    EXPECT_EQ(bot.Verdict().outcome, SessionOutcome::kComplete) << bot.lines.Text();
}

TEST(HostBotSim, WithoutReconnectTheHandshakeGoesUnanswered) {
    HostBotOptions options = FastOptions();
    options.offerReconnect = false;
    RunningHostBot bot(options);
    ScriptedPeer proxy;
    ASSERT_TRUE(proxy.ConnectTo(bot.host.GamePort()));
    ASSERT_TRUE(proxy.Send(wire::BuildJoinRequest("proxy")));
    ByteArray packet;
    ASSERT_TRUE(proxy.ReadUntil(wire::kGameHeader, wire::kJoinAccepted, &packet));
    // The request is sent although the host does not offer reconnecting: it has to be ignored
    // without ending the game, which the 20 packets below show.
    ASSERT_TRUE(proxy.Send(wire::BuildHandshakeRequest()));
    // The game goes on, but nothing of the reconnect protocol comes back.
    while (proxy.W3gsRead() < 20 && proxy.Read(&packet)) {
        EXPECT_EQ(packet[0], wire::kGameHeader) << Name(packet);
    }
    EXPECT_EQ(proxy.W3gsRead(), 20u);
    Leave(proxy);
    EXPECT_EQ(bot.Verdict().outcome, SessionOutcome::kComplete) << bot.lines.Text();
}

TEST(HostBotSim, HandshakeAnswerOffersTheResumePortAndTheSettings) {
    HostBotOptions options = FastOptions();
    // Values are set here so that the answer can be seen to carry the options through.
    options.playerId = 5;
    options.emptySlotLimit = 3;
    RunningHostBot bot(options);
    ScriptedPeer proxy;
    ByteArray answer;
    ASSERT_NO_FATAL_FAILURE(JoinWithHandshake(proxy, bot.host.GamePort(), &answer));
    // The size is asserted first because single bytes are indexed below. Bytes 2 and 3 hold the
    // length, 4 and 5 the resume port, 6 the player id and 11 the empty slot limit; the resume
    // tests read the key from bytes 7 to 10.
    ASSERT_EQ(answer.size(), 12u);
    EXPECT_EQ(wire::ReadLE16(answer, 2), 12);
    EXPECT_EQ(wire::ReadLE16(answer, 4), bot.host.ResumePort());
    EXPECT_NE(bot.host.ResumePort(), bot.host.GamePort());
    EXPECT_EQ(answer[6], 5);
    EXPECT_EQ(answer[11], 3);
    Leave(proxy);
    EXPECT_EQ(bot.Verdict().outcome, SessionOutcome::kComplete);
}

TEST(HostBotSim, AcknowledgesTheGamePacketsItReceivedEveryPeriod) {
    RunningHostBot bot(FastOptions());
    ScriptedPeer proxy;
    ByteArray answer;
    ASSERT_NO_FATAL_FAILURE(JoinWithHandshake(proxy, bot.host.GamePort(), &answer));
    for (uint32_t action = 1; action <= 3; ++action) {
        proxy.Send(wire::BuildAction(action));
    }
    // The join request and three actions; the handshake request is not W3GS.
    const uint32_t expected = 4;
    // Two acknowledgements with the full count are wanted, since the second shows that they go on
    // each period even when nothing new has arrived.
    int acksWithAll = 0;
    ByteArray ack;
    while (acksWithAll < 2 && proxy.ReadUntil(wire::kReconnectHeader, wire::kAck, &ack)) {
        uint32_t count = 0;
        ASSERT_TRUE(wire::ReadReceivedCount(ack, &count));
        // An early acknowledgement may go out before the actions have arrived, so a lower count is
        // fine. A count of 5 would mean that the handshake request had been counted as well.
        ASSERT_LE(count, expected);
        acksWithAll += count == expected ? 1 : 0;
    }
    EXPECT_EQ(acksWithAll, 2) << bot.lines.Text();
    Leave(proxy);
    EXPECT_EQ(bot.Verdict().outcome, SessionOutcome::kComplete);
}

TEST(HostBotSim, AnswersAResumeOrRejectsItAndReplaysWhatTheProxyLacks) {
    // What the resume request claims to have received, set against the 8 packets really read: 5,
    // 0, 8 or 1008.
    enum class Count { kThreeShort, kNothing, kAll, kBeyondSent };
    struct Case {
        const char* name;
        // This and keyChange are added to the values from the handshake answer, so 0 leaves them
        // right and 1 makes them wrong.
        uint8_t playerIdChange;
        uint32_t keyChange;
        Count count;
        bool acknowledgeFirst;
        // A rejection scheduled as a fault ends in kRejected with an exit code of its own, while a
        // request that is itself wrong ends in kFailed, even where the reject reason is the same.
        bool scheduledRejection;
        uint32_t rejectReason;  // 0: the resume is accepted
        SessionOutcome outcome;
        int exitCode;
    };
    const Case cases[] = {
        {"right key, three packets short", 0, 0, Count::kThreeShort, false, false, 0,
         SessionOutcome::kComplete, kExitClean},
        {"right key, nothing received", 0, 0, Count::kNothing, false, false, 0,
         SessionOutcome::kComplete, kExitClean},
        {"wrong key", 0, 1, Count::kAll, false, false, wire::kRejectInvalidData,
         SessionOutcome::kFailed, kExitFailed},
        {"unknown player", 1, 0, Count::kAll, false, false, wire::kRejectUnknownPlayer,
         SessionOutcome::kFailed, kExitFailed},
        {"more received than was sent", 0, 0, Count::kBeyondSent, false, false,
         wire::kRejectInvalidData, SessionOutcome::kFailed, kExitFailed},
        {"fewer received than acknowledged", 0, 0, Count::kThreeShort, true, false,
         wire::kRejectInvalidData, SessionOutcome::kFailed, kExitFailed},
        {"scheduled rejection", 0, 0, Count::kAll, false, true, wire::kRejectInvalidData,
         SessionOutcome::kRejected, kExitRejected},
    };
    for (const Case& c : cases) {
        HostBotOptions options = FastOptions();
        if (c.scheduledRejection) {
            options.faults = Faults({"0:reject"});
            // The key must go stale after the proxy has it, so the game
            // starts (and the fault fires) well after the handshake.
            options.lobbyMs = 300;
        }
        RunningHostBot bot(options);
        ScriptedPeer proxy;
        ByteArray answer;
        ASSERT_NO_FATAL_FAILURE(JoinWithHandshake(proxy, bot.host.GamePort(), &answer));
        proxy.Send(wire::BuildAction(1));
        proxy.Send(wire::BuildAction(2));
        ByteArray packet;
        // The eight packets are the join answer, the game start and time slots 1 to 6.
        while (proxy.W3gsRead() < 8 && proxy.Read(&packet)) {
        }
        const uint32_t received = proxy.W3gsRead();
        ASSERT_EQ(received, 8u) << c.name;
        if (c.acknowledgeFirst) {
            proxy.Send(wire::BuildAck(received));
            // The host must have handled the acknowledgement before the link is closed, or the
            // resume could be judged without it. Once 8 packets are acknowledged, a claim of 5
            // contradicts that and is refused.
            ASSERT_TRUE(WaitUntil([&] { return bot.lines.Contains("player acknowledged 8 "); }))
                << c.name << "\n"
                << bot.lines.Text();
        }
        proxy.Socket().Close();

        // A claim of 5 makes the replay start at packet 6, which is time slot 4, and a claim of 0
        // starts it again at the join answer.
        uint32_t count = received;
        if (c.count == Count::kThreeShort) {
            count = received - 3;
        } else if (c.count == Count::kNothing) {
            count = 0;
        } else if (c.count == Count::kBeyondSent) {
            // At 20 ms a time slot, another 1000 packets would take the host about 20 seconds, so
            // it cannot have caught up with this claim by the time the request arrives.
            count = received + 1000;
        }
        ScriptedPeer resumed;
        ASSERT_TRUE(resumed.ConnectTo(wire::ReadLE16(answer, 4))) << c.name;
        resumed.Send(wire::BuildResumeRequest({static_cast<uint8_t>(answer[6] + c.playerIdChange),
                                               wire::ReadLE32(answer, 7) + c.keyChange, count}));
        ByteArray reply;
        // A plain Read, not ReadUntil: the reply has to be the first packet on the new connection,
        // ahead of anything replayed.
        ASSERT_TRUE(resumed.Read(&reply)) << c.name << "\n" << bot.lines.Text();
        if (c.rejectReason != 0) {
            EXPECT_EQ(reply, wire::BuildReject(c.rejectReason)) << c.name << "\n"
                                                                << bot.lines.Text();
            resumed.Socket().Close();
        } else {
            // The join request and two actions reached the host bot.
            EXPECT_EQ(reply, wire::BuildResumeAnswer(3)) << c.name << "\n" << bot.lines.Text();
            // Across the replay and on into new time slots: each number once, in order.
            EXPECT_EQ(NextGamePackets(resumed, 12), NumberedPackets(count + 1, 12)) << c.name;
            // Together with the two actions sent before the break, this one makes the 3 received
            // that the verdict must show, so the count carries on across the resume.
            resumed.Send(wire::BuildAction(3));
            Leave(resumed);
        }
        const SessionVerdict verdict = bot.Verdict();
        EXPECT_EQ(verdict.outcome, c.outcome) << c.name << "\n" << bot.lines.Text();
        EXPECT_EQ(ExitCodeOf(verdict), c.exitCode) << c.name;
        if (c.rejectReason == 0) {
            EXPECT_EQ(verdict.received, 3u) << c.name;
            EXPECT_EQ(verdict.extras[0], (std::pair<std::string, uint32_t>{"resumes", 1}));
        }
    }
}

TEST(HostBotSim, WhileThePlayerIsAwayTheGameGoesOnOrWaitsAsChosen) {
    struct Case {
        const char* name;
        bool playWhileAway;
        uint32_t leastReplayed;
        uint32_t mostReplayed;
    };
    // A second away at 20 ms a time slot: some 50 slots when the game goes
    // on; when it waits, only what was in flight at the break, which a
    // loaded machine stretches to a dozen or so.
    const Case cases[] = {
        {"plays on", true, 25, 200},
        {"waits", false, 0, 20},
    };
    for (const Case& c : cases) {
        HostBotOptions options = FastOptions();
        options.playWhileAway = c.playWhileAway;
        RunningHostBot bot(options);
        ScriptedPeer proxy;
        ByteArray answer;
        ASSERT_NO_FATAL_FAILURE(JoinWithHandshake(proxy, bot.host.GamePort(), &answer));
        ByteArray packet;
        while (proxy.W3gsRead() < 5 && proxy.Read(&packet)) {
        }
        // With 5 packets read, the first one the proxy lacks is packet 6, and the list expected
        // after the resume starts there.
        const uint32_t received = proxy.W3gsRead();
        proxy.Socket().Close();
        // The absence stays well below the 5000 ms of resumeWaitMs, so the host is still waiting
        // for the player.
        platform::SleepMilliseconds(1000);

        ScriptedPeer resumed;
        ASSERT_TRUE(resumed.ConnectTo(wire::ReadLE16(answer, 4))) << c.name;
        resumed.Send(wire::BuildResumeRequest({answer[6], wire::ReadLE32(answer, 7), received}));
        ASSERT_TRUE(resumed.ReadUntil(wire::kReconnectHeader, wire::kResume, &packet)) << c.name;
        // When the game waits, at most 20 packets are replayed, so 25 also reach into new time
        // slots and cover the passage from one to the other.
        EXPECT_EQ(NextGamePackets(resumed, 25), NumberedPackets(received + 1, 25)) << c.name;
        Leave(resumed);
        const SessionVerdict verdict = bot.Verdict();
        EXPECT_EQ(verdict.outcome, SessionOutcome::kComplete) << c.name << "\n" << bot.lines.Text();
        // The entry's name is asserted before its number is used, as extras is read by position.
        ASSERT_EQ(verdict.extras[1].first, "replayed");
        EXPECT_GE(verdict.extras[1].second, c.leastReplayed) << c.name;
        EXPECT_LE(verdict.extras[1].second, c.mostReplayed) << c.name;
    }
}

TEST(HostBotSim, LinkFaultsEndTheLinkAsScheduledAndTheSessionResumes) {
    struct Case {
        const char* name;
        std::vector<const char*> faults;
        PeerEnd end;
        // The refusal is scheduled for the same moment as the close, so the first attempt to
        // reconnect should meet it.
        bool resumePortRefusedAtFirst;
    };
    const Case cases[] = {
        {"close", {"0.1:close"}, PeerEnd::kClosed, false},
        {"reset", {"0.1:rst"}, PeerEnd::kReset, false},
        {"resume port refused for a while",
         {"0.1:refuse-resume:0.4", "0.1:close"},
         PeerEnd::kClosed,
         true},
    };
    for (const Case& c : cases) {
        HostBotOptions options = FastOptions();
        for (const char* fault : c.faults) {
            // Faults takes an initializer list, which cannot be made from the case's vector, so
            // the texts are parsed one at a time.
            options.faults.push_back(Faults({fault})[0]);
        }
        RunningHostBot bot(options);
        ScriptedPeer proxy;
        ByteArray answer;
        ASSERT_NO_FATAL_FAILURE(JoinWithHandshake(proxy, bot.host.GamePort(), &answer));
        // AwaitEnd throws away what it reads without counting it, so W3gsRead() is no longer a
        // full count after this. The resume below therefore claims 0 and expects the packets from
        // number 1 on.
        EXPECT_EQ(proxy.AwaitEnd(3000), c.end) << c.name << "\n" << bot.lines.Text();

        const uint16_t resumePort = wire::ReadLE16(answer, 4);
        ScriptedPeer resumed;
        bool connected = resumed.ConnectTo(resumePort, 200);
        EXPECT_EQ(connected, !c.resumePortRefusedAtFirst) << c.name;
        // A refusal lasts a while: connect again until it is over.
        connected = connected || WaitUntil([&] { return resumed.ConnectTo(resumePort, 200); });
        ASSERT_TRUE(connected) << c.name << "\n" << bot.lines.Text();
        resumed.Send(wire::BuildResumeRequest({answer[6], wire::ReadLE32(answer, 7), 0}));
        ByteArray reply;
        ASSERT_TRUE(resumed.Read(&reply)) << c.name;
        // The join request is the one W3GS packet this proxy sent; the handshake request does not
        // count.
        EXPECT_EQ(reply, wire::BuildResumeAnswer(1)) << c.name;
        EXPECT_EQ(NextGamePackets(resumed, 15), NumberedPackets(1, 15)) << c.name;
        Leave(resumed);
        const SessionVerdict verdict = bot.Verdict();
        EXPECT_EQ(verdict.outcome, SessionOutcome::kComplete) << c.name << "\n" << bot.lines.Text();
    }
}

TEST(HostBotSim, SilenceHoldsEverythingBackThenGoesOnWithoutAGap) {
    HostBotOptions options = FastOptions();
    options.faults = Faults({"0.1:silence:0.5"});
    RunningHostBot bot(options);
    ScriptedPeer proxy;
    ByteArray answer;
    ASSERT_NO_FATAL_FAILURE(JoinWithHandshake(proxy, bot.host.GamePort(), &answer));
    // The quiet time is measured between packets of either protocol, so an acknowledgement sent
    // during the silence would cut it short as well.
    uint32_t longestQuietMs = 0;
    uint32_t lastArrival = platform::MonotonicMilliseconds();
    uint32_t expectedSlot = 1;
    ByteArray packet;
    while (expectedSlot <= 25 && proxy.Read(&packet, 3000)) {
        const uint32_t now = platform::MonotonicMilliseconds();
        longestQuietMs = std::max(longestQuietMs, now - lastArrival);
        lastArrival = now;
        uint32_t number = 0;
        if (wire::ReadTimeSlotNumber(packet, &number)) {
            // The slots have to run 1, 2, 3 and on, which shows that the silence delayed packets
            // and lost none.
            ASSERT_EQ(number, expectedSlot) << bot.lines.Text();
            ++expectedSlot;
        }
    }
    // Slot 25 raises the counter to 26; a read that timed out leaves it lower.
    EXPECT_EQ(expectedSlot, 26u);
    EXPECT_GE(longestQuietMs, 400u) << bot.lines.Text();
    EXPECT_TRUE(bot.lines.Contains("silence over"));
    Leave(proxy);
    EXPECT_EQ(bot.Verdict().outcome, SessionOutcome::kComplete);
}

TEST(HostBotSim, LagScreenStopsTheTimeSlotsAndAnAlertReachesTheProxy) {
    HostBotOptions options = FastOptions();
    options.faults = Faults({"0.1:alert", "0.1:lag:0.2"});
    RunningHostBot bot(options);
    ScriptedPeer proxy;
    ByteArray answer;
    ASSERT_NO_FATAL_FAILURE(JoinWithHandshake(proxy, bot.host.GamePort(), &answer));
    bool alertSeen = false;
    bool lagging = false;
    std::vector<std::string> duringLag;
    ByteArray packet;
    // Reading goes on until the lag screen is lifted or nothing more comes, so the alert has to
    // arrive before the lag ends to be seen.
    while (proxy.Read(&packet)) {
        if (packet == wire::BuildAlert()) {
            alertSeen = true;
        } else if (packet == wire::BuildStartLag({wire::kLaggingPlayerId})) {
            lagging = true;
        } else if (packet == wire::BuildStopLag(wire::kLaggingPlayerId)) {
            break;
        } else if (lagging && packet[0] == wire::kGameHeader) {
            // Acknowledgements may still arrive during the lag, so just game packets are
            // collected; the list must stay empty.
            duringLag.push_back(Name(packet));
        }
    }
    EXPECT_TRUE(lagging) << bot.lines.Text();
    EXPECT_TRUE(alertSeen) << bot.lines.Text();
    EXPECT_EQ(duringLag, std::vector<std::string>{});
    Leave(proxy);
    EXPECT_EQ(bot.Verdict().outcome, SessionOutcome::kComplete);
}

}  // namespace
