// The small pieces of the simulators that the session tests do not reach
// from every side: option values, fault syntax, the kept packets, the
// verdict line and reading the proxy's chat.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hostbot-sim/CFaultSchedule.h"
#include "hostbot-sim/CSentPacketStore.h"
#include "hostbot-sim/HostBotOptions.h"
#include "sim-common/COptionParser.h"
#include "sim-common/GameMessages.h"
#include "sim-common/SessionVerdict.h"

namespace {

// Reads each accepted text and prints it back, so the accepted rows must be in the exact form
// SecondsText writes: "2.5" can stand here, but "2.50" would parse to the same 2500 and then fail
// the text comparison.
TEST(SimOptions, SecondsTakeUpToThreeDecimals) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t milliseconds;
    };
    // One row for each way to be refused: a dot with no digit after or before it, a fourth
    // decimal, a sign, an exponent, no text, and a number too large. 4000001 s is 4000001000 ms,
    // which still fits in 32 bits, so that refusal comes from a limit on the range and not from an
    // overflow.
    const Case cases[] = {
        {"0", true, 0},        {"16", true, 16000}, {"2.5", true, 2500}, {"0.25", true, 250},
        {"1.125", true, 1125}, {"1.", false, 0},    {".5", false, 0},    {"1.2345", false, 0},
        {"-1", false, 0},      {"1e3", false, 0},   {"", false, 0},      {"4000001", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t milliseconds = 0;
        EXPECT_EQ(ParseSeconds(c.text, &milliseconds), c.ok) << c.text;
        // What a refused text leaves in the output is not checked, so callers must go by the
        // return value.
        if (c.ok) {
            EXPECT_EQ(milliseconds, c.milliseconds) << c.text;
            EXPECT_EQ(SecondsText(milliseconds), c.text) << c.text;
        }
    }
}

TEST(SimOptions, HostBotCommandLineIsReadOrRefusedWithAReason) {
    HostBotOptions options;
    std::string error;
    ASSERT_TRUE(ParseHostBotOptions({"--port", "40001", "--fault", "10:close", "--fault",
                                     "30:silence:16", "--slot-limit", "3", "--duration", "0"},
                                    &options, &error))
        << error;
    EXPECT_EQ(options.port, 40001);
    EXPECT_EQ(options.emptySlotLimit, 3);
    // Zero is a valid duration by itself; only together with --random-faults is it refused, as the
    // last row below shows.
    EXPECT_EQ(options.durationMs, 0u);
    // A repeated --fault adds to the list instead of replacing the earlier one, and the order of
    // the command line is kept.
    ASSERT_EQ(options.faults.size(), 2u);
    EXPECT_EQ(options.faults[1].kind, FaultKind::kSilence);

    // 65536 is one more than a 16-bit port can hold, and a lone "--port" lacks its value. The last
    // row holds two options that are well formed and are refused only as a pair.
    const std::vector<std::vector<std::string>> refused = {
        {"--port"},
        {"--port", "65536"},
        {"--bogus", "1"},
        {"--address", "not-an-address"},
        {"--interval-ms", "0"},
        {"--fault", "10:explode"},
        {"--random-faults", "3", "--duration", "0"},
    };
    for (const auto& arguments : refused) {
        HostBotOptions ignored;
        EXPECT_FALSE(ParseHostBotOptions(arguments, &ignored, &error)) << arguments[0];
        EXPECT_FALSE(error.empty());
    }
}

// The syntax is time, kind and, for some kinds, a length, with both numbers in seconds. Accepted
// rows are also described again and must give back the text they were read from.
TEST(FaultSchedule, ReadsEachKindAndRefusesMalformedOnes) {
    struct Case {
        const char* text;
        bool ok;
        FaultKind kind;
        uint32_t atMs;
        uint32_t lengthMs;
    };
    // Times go from seconds to milliseconds: "0.5:lag:1.5" is due at 500 and lasts 1500. A kind
    // that needs a length is refused without one or with zero, and a kind that has none is refused
    // when one is given. In refused rows the last three values are fillers that are not compared.
    const Case cases[] = {
        {"10:close", true, FaultKind::kClose, 10000, 0},
        {"20:rst", true, FaultKind::kReset, 20000, 0},
        {"30:silence:16", true, FaultKind::kSilence, 30000, 16000},
        {"40:refuse-resume:25", true, FaultKind::kRefuseResume, 40000, 25000},
        {"3:drop-resume:30:close", true, FaultKind::kDropResume, 3000, 30000},
        {"3:drop-resume:30:rst", true, FaultKind::kDropResume, 3000, 30000},
        {"3:drop-resume:0.5:read", true, FaultKind::kDropResume, 3000, 500},
        {"3:drop-resume:30", false, FaultKind::kClose, 0, 0},
        {"3:drop-resume:30:later", false, FaultKind::kClose, 0, 0},
        {"3:drop-resume:0:close", false, FaultKind::kClose, 0, 0},
        {"3:silence:16:close", false, FaultKind::kClose, 0, 0},
        {"45:reject", true, FaultKind::kReject, 45000, 0},
        {"0.5:lag:1.5", true, FaultKind::kLag, 500, 1500},
        {"7:alert", true, FaultKind::kAlert, 7000, 0},
        {"30:silence", false, FaultKind::kClose, 0, 0},
        {"30:silence:0", false, FaultKind::kClose, 0, 0},
        {"10:close:5", false, FaultKind::kClose, 0, 0},
        {"close", false, FaultKind::kClose, 0, 0},
        {"x:close", false, FaultKind::kClose, 0, 0},
        {"10:", false, FaultKind::kClose, 0, 0},
    };
    for (const Case& c : cases) {
        Fault fault;
        // ASSERT stops at the first wrong answer, because the fields of a fault that was not read
        // are not worth comparing.
        ASSERT_EQ(ParseFault(c.text, &fault), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(fault.kind, c.kind) << c.text;
            EXPECT_EQ(fault.atMs, c.atMs) << c.text;
            EXPECT_EQ(fault.lengthMs, c.lengthMs) << c.text;
            // For drop-resume this is the only check on the last word: close, rst and read share
            // the same kind, time and length, so just the description tells them apart.
            EXPECT_EQ(DescribeFault(fault), c.text);
        }
    }
}

// The faults are added out of order on purpose. The two due at 5 s must come out in the order they
// were added, so sorting by time alone is not enough: ties have to stay stable.
TEST(FaultSchedule, HandsOutDueFaultsOnceInTimeOrder) {
    CFaultSchedule schedule;
    for (const char* text : {"20:close", "5:alert", "5:lag:1", "30:rst"}) {
        Fault fault;
        ASSERT_TRUE(ParseFault(text, &fault));
        schedule.Add(fault);
    }
    // One millisecond before the earliest fault nothing is due yet.
    EXPECT_TRUE(schedule.TakeDue(4999).empty());
    // A fault is due at its own millisecond, so 20000 includes "20:close" while "30:rst" stays
    // behind.
    const std::vector<Fault> due = schedule.TakeDue(20000);
    ASSERT_EQ(due.size(), 3u);
    EXPECT_EQ(DescribeFault(due[0]), "5:alert");
    EXPECT_EQ(DescribeFault(due[1]), "5:lag:1");
    EXPECT_EQ(DescribeFault(due[2]), "20:close");
    // Asking again for the same time gives nothing, since taking a fault removes it.
    EXPECT_TRUE(schedule.TakeDue(20000).empty());
    // The one fault left is "30:rst", which shows that the earlier calls did not lose what was not
    // yet due.
    EXPECT_EQ(schedule.TakeDue(UINT32_MAX).size(), 1u);
}

TEST(FaultSchedule, RandomScheduleRepeatsWithItsSeedAndStaysWithinTheSpan) {
    // Builds a schedule from a fresh generator and joins its descriptions into one text, so that
    // two schedules can be compared whole.
    auto describe = [](uint32_t seed) {
        std::mt19937 random(seed);
        CFaultSchedule schedule;
        schedule.AddRandom(20, 600000, random);
        std::string text;
        for (const Fault& fault : schedule.Pending()) {
            // A fault may fall up to a second past the 600000 ms span, but no further.
            EXPECT_LT(fault.atMs, 600000u + 1000u);
            EXPECT_NE(fault.kind, FaultKind::kReject);
            text += DescribeFault(fault) + " ";
        }
        // At least 20, not exactly 20: AddRandom may put in more faults than it was asked for.
        EXPECT_GE(schedule.Pending().size(), 20u);
        return text;
    };
    // The runs are compared with each other and not with a fixed text, so the way faults are drawn
    // may change as long as the seed alone decides the result.
    EXPECT_EQ(describe(42), describe(42));
    EXPECT_NE(describe(42), describe(43));
}

TEST(SentPacketStore, KeepsWhatIsUnacknowledgedAndReplaysFromACount) {
    CSentPacketStore store;
    // Packets are numbered from 1, and Add returns the number it gave, which is also the count
    // sent so far.
    for (uint8_t i = 1; i <= 5; ++i) {
        EXPECT_EQ(store.Add(ByteArray{i}), i);
    }
    // An acknowledgement is a running count: 2 covers packets 1 and 2 and leaves 3, 4 and 5 in the
    // store.
    store.Acknowledge(2);
    store.Acknowledge(1);  // old: changes nothing
    EXPECT_EQ(store.DroppedCount(), 2u);
    EXPECT_EQ(store.KeptCount(), 3u);

    EXPECT_FALSE(store.CanReplayFrom(1));  // packet 2 is gone already
    EXPECT_FALSE(store.CanReplayFrom(6));  // more than was ever sent
    // The argument is how many packets the peer already has, so 3 replays from packet 4 on. With
    // all 5 received there is nothing to replay, which is a valid empty answer.
    EXPECT_EQ(store.PacketsAfter(3), (std::vector<ByteArray>{{4}, {5}}));
    EXPECT_EQ(store.PacketsAfter(2), (std::vector<ByteArray>{{3}, {4}, {5}}));
    EXPECT_TRUE(store.PacketsAfter(5).empty());

    // A count beyond what was sent empties the store but must not move the numbering: the next
    // packet is 6, not 100.
    store.Acknowledge(99);
    EXPECT_EQ(store.KeptCount(), 0u);
    EXPECT_EQ(store.SentCount(), 5u);
    EXPECT_EQ(store.Add(ByteArray{6}), 6u);
}

TEST(SessionVerdict, LineAndExitCodeFollowTheOutcomeAndTheCounts) {
    struct Case {
        const char* name;
        SessionOutcome outcome;
        uint32_t lost;
        uint32_t duplicated;
        uint32_t reordered;
        int exitCode;
    };
    // The rows fix which finding wins. A failed session stays failed even with 3 packets lost, but
    // wrong counts outrank a rejection: the same rejected outcome gives kExitRejected with clean
    // counts and kExitMismatch with 2 duplicates.
    const Case cases[] = {
        {"clean", SessionOutcome::kComplete, 0, 0, 0, kExitClean},
        {"lost", SessionOutcome::kComplete, 1, 0, 0, kExitMismatch},
        {"duplicated", SessionOutcome::kComplete, 0, 1, 0, kExitMismatch},
        {"reordered", SessionOutcome::kComplete, 0, 0, 1, kExitMismatch},
        {"rejected in order", SessionOutcome::kRejected, 0, 0, 0, kExitRejected},
        {"rejected out of order", SessionOutcome::kRejected, 0, 2, 0, kExitMismatch},
        {"failed", SessionOutcome::kFailed, 3, 0, 0, kExitFailed},
    };
    for (const Case& c : cases) {
        SessionVerdict verdict;
        verdict.role = "game";
        verdict.outcome = c.outcome;
        verdict.lost = c.lost;
        verdict.duplicated = c.duplicated;
        verdict.reordered = c.reordered;
        EXPECT_EQ(ExitCodeOf(verdict), c.exitCode) << c.name;
    }
    // The duplicated and reordered counts are left unset here and still have to be printed, as 0.
    // Extras follow the fixed fields as name=value.
    SessionVerdict verdict;
    verdict.role = "hostbot";
    verdict.outcome = SessionOutcome::kComplete;
    verdict.sent = 600;
    verdict.received = 598;
    verdict.lost = 2;
    verdict.extras = {{"resumes", 1}};
    EXPECT_EQ(FormatVerdict(verdict),
              "VERDICT hostbot outcome=complete sent=600 received=598 lost=2 duplicated=0 "
              "reordered=0 resumes=1");
}

TEST(GameMessages, ReadsTheProxysChatInTheLobbyAndInGame) {
    const std::string longest(254, 'x');
    struct Case {
        const char* name;
        ByteArray packet;
        bool ok;
        std::string text;
    };
    // Flag 16 is followed directly by the text, flag 32 by four more bytes and then the text; 17
    // is refused. The packets written out by hand test the reader apart from the builder: after
    // the four leading bytes come the recipient count, the recipients, one more byte, the flag and
    // the text with its zero. In the cut packet the count promises 5 recipients and only one
    // follows.
    const Case cases[] = {
        {"lobby", wire::BuildChatFromHost(2, {2}, 16, {}, "hi"), true, "hi"},
        {"in game", wire::BuildChatFromHost(2, {2}, 32, {0, 0, 0, 0}, "Reconnected!"), true,
         "Reconnected!"},
        {"longest", wire::BuildChatFromHost(255, {255}, 16, {}, longest), true, longest},
        {"several recipients", wire::BuildChatFromHost(1, {1, 2, 3}, 16, {}, "all"), true, "all"},
        {"unknown flag", wire::BuildChatFromHost(2, {2}, 17, {}, "hi"), false, ""},
        {"in game, written out",
         ByteArray{0xF7, 0x0F, 0x0F, 0x00, 1, 2, 2, 32, 0, 0, 0, 0, 'h', 'i', 0}, true, "hi"},
        {"no terminator", ByteArray{0xF7, 0x0F, 0x0A, 0x00, 1, 2, 2, 16, 'h', 'i'}, false, ""},
        {"cut inside the recipients", ByteArray{0xF7, 0x0F, 0x06, 0x00, 5, 2}, false, ""},
        {"in-game flag without its extra bytes",
         ByteArray{0xF7, 0x0F, 0x0A, 0x00, 1, 2, 2, 32, 'h', 0}, false, ""},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(wire::ReadChatText(c.packet, &text), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(text, c.text) << c.name;
        }
    }
}

TEST(GameMessages, TellsTheProxysEmptyTimeSlotFromANumberedOne) {
    uint32_t number = 0;
    // Six bytes in all, as its own length field says: the four leading bytes and two zeros, with
    // no room for a number.
    const ByteArray empty{0xF7, 0x0C, 0x06, 0x00, 0x00, 0x00};
    EXPECT_TRUE(wire::IsEmptyTimeSlot(empty));
    EXPECT_FALSE(wire::ReadTimeSlotNumber(empty, &number));
    const ByteArray numbered = wire::BuildTimeSlot(100, 77);
    EXPECT_FALSE(wire::IsEmptyTimeSlot(numbered));
    ASSERT_TRUE(wire::ReadTimeSlotNumber(numbered, &number));
    EXPECT_EQ(number, 77u);
    // A first argument of 0 makes the number unreadable, even though 77 was passed in.
    EXPECT_FALSE(wire::ReadTimeSlotNumber(wire::BuildTimeSlot(0, 77), &number));
}

// The id has no fixed offset: it sits behind a table whose length is stored at bytes 4 and 5, so
// it is found at 6 plus that length.
TEST(GameMessages, JoinAcceptanceCarriesThePlayerIdBehindItsSlotTable) {
    const ByteArray packet = wire::BuildJoinAccepted(9);
    const std::size_t slotInfoLength = wire::ReadLE16(packet, 4);
    EXPECT_GT(slotInfoLength, 0u);
    EXPECT_EQ(wire::ReadLE16(packet, 2), packet.size());
    // Guards the next read: index 6 + slotInfoLength exists only if the packet has at least
    // slotInfoLength + 7 bytes.
    ASSERT_GE(packet.size(), slotInfoLength + 7);
    EXPECT_EQ(packet[6 + slotInfoLength], 9);
    uint8_t playerId = 0;
    // The offset was worked out by hand above; the reader must arrive at the same byte.
    ASSERT_TRUE(wire::ReadJoinAcceptedPlayerId(packet, &playerId));
    EXPECT_EQ(playerId, 9);
}

}  // namespace
