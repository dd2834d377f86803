// What the relay does with single messages from either side.
#include <gtest/gtest.h>

#include "core/CGameRelay.h"
#include "core/RelayHarness.h"
#include "sim-common/ReferenceWire.h"

namespace {

// A relay whose game and host bot are connected; the host bot's handshake
// answer is given by the test where it matters.
class RelayMessages : public testing::Test {
protected:
    // SetUp runs ConnectGame through this macro because a fatal failure in a called function only
    // returns from that function; here it stops SetUp too, and GoogleTest then skips the test
    // body.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(h.ConnectGame()); }

    // Sends packets from the host bot and returns what reaches the game.
    std::vector<ByteArray> BotSends(const std::vector<ByteArray>& packets,
                                    std::size_t expectedAtGame) {
        // The packets go out back to back, so several may reach the relay in one read and must
        // come out in the same order.
        for (const ByteArray& p : packets) {
            h.bot.Send(p);
        }
        // The expected count is a floor and not an exact number. The five steps after it give a
        // surplus packet time to arrive, so that a test comparing the whole result notices it.
        h.StepUntil([&] { return h.game.Pending().size() >= expectedAtGame; });
        for (int i = 0; i < 5; ++i) {
            h.Step();
        }
        // Taking a copy and emptying the queue lets a test call this twice and see only the
        // packets of the second round.
        std::vector<ByteArray> received = h.game.Pending();
        h.game.Pending().clear();
        return received;
    }

    // Valid only while a relay exists, since GetRelay returns null once it has ended. Tests that
    // end the relay look at the pointer itself.
    CGameRelay& Relay() { return *h.host->GetRelay(); }

    RelayHarness h;
};

TEST_F(RelayMessages, JoinAcceptedTeachesThePlayerIdOnlyWhenThePacketHoldsIt) {
    struct Case {
        const char* name;
        ByteArray packet;
        uint8_t playerId;
    };
    ByteArray fiveBytes{0xF7, 0x04, 0x05, 0x00, 0x00};
    ByteArray shortOfId = wire::BuildJoinAccepted(9, 10);
    // The id sits behind the 4-byte header, the 2-byte table length and the table itself. With a
    // table of 10 that is offset 16, so 16 bytes stop just short of it and 17 are the least that
    // hold it.
    shortOfId.resize(10 + 6);  // slot table complete, player id missing
    // Byte 2 is the low byte of the frame length. It has to follow the resize, or the packet would
    // be framed with a length it no longer has.
    shortOfId[2] = 16;
    ByteArray justTheId = wire::BuildJoinAccepted(9, 10);
    justTheId.resize(10 + 7);
    justTheId[2] = 17;
    const Case cases[] = {
        {"five bytes", fiveBytes, 255},
        {"size L + 6", shortOfId, 255},
        {"size L + 7", justTheId, 9},
        {"slot table of 100", wire::BuildJoinAccepted(12, 100), 12},
    };
    for (const Case& c : cases) {
        // Each case needs a relay that has learnt nothing yet, otherwise an id taken from an
        // earlier packet could hide a wrong result.
        RelayHarness fresh;
        ASSERT_NO_FATAL_FAILURE(fresh.ConnectGame());
        fresh.bot.Send(c.packet);
        // Always logged, always answered with the handshake request, always
        // forwarded unchanged.
        EXPECT_EQ(fresh.NextBotPacket(), (ByteArray{0x6F, 0x08, 0x08, 0x00, 1, 0, 0, 0})) << c.name;
        EXPECT_EQ(fresh.NextGamePacket(), c.packet) << c.name;
        // 255 is what the relay reports as long as no id is known, so the first two cases expect
        // it although their packets are forwarded.
        EXPECT_EQ(fresh.host->GetRelay()->GetLocalPlayerId(), c.playerId) << c.name;
        EXPECT_TRUE(fresh.LogHas("Join request accepted by remote server")) << c.name;
    }
}

TEST_F(RelayMessages, HandshakeAnswerOfTheRightSizeIsLoggedWithTheBufferLength) {
    struct Case {
        uint8_t limit;
        const char* line;
    };
    // The buffer is (limit + 1) * 60 seconds: 2 gives 180 and 0 still gives 60. The 255 case needs
    // arithmetic wider than the byte, since 256 * 60 is 15360 while an 8-bit sum would wrap to 0.
    const Case cases[] = {
        {2, "Handshake complete, disconnect protection ready (180 second buffer)"},
        {0, "Handshake complete, disconnect protection ready (60 second buffer)"},
        {255, "Handshake complete, disconnect protection ready (15360 second buffer)"},
    };
    // Each in a relay of its own: a relay takes the first answer only.
    for (const Case& c : cases) {
        RelayHarness fresh;
        ASSERT_NO_FATAL_FAILURE(fresh.ConnectGame());
        fresh.bot.Send(wire::BuildHandshakeAnswer(fresh.resumeListener.Port(), 7, 1, c.limit));
        EXPECT_TRUE(fresh.StepUntil([&] { return fresh.LogHas(c.line); })) << c.line;
    }
}

TEST_F(RelayMessages, ReconnectMessagesOfTheWrongSizeAreIgnoredAndNoneReachesTheGame) {
    ByteArray shortAnswer = wire::BuildHandshakeAnswer(h.resumeListener.Port(), 7, 1, 2);
    // A complete answer has 12 bytes. Cutting one and setting the length to 11 keeps the frame
    // itself valid, so the message gets past the framing check, which would end the relay, and
    // fails on its size alone.
    shortAnswer.pop_back();
    shortAnswer[2] = 11;
    ByteArray longAnswer = wire::BuildHandshakeAnswer(h.resumeListener.Port(), 7, 1, 2);
    longAnswer.push_back(0);
    longAnswer[2] = 13;
    // The plain reject has 8 bytes; four more make 12. Its reason is a known one, so only the size
    // can keep it from ending the relay.
    ByteArray longReject = wire::BuildReject(1);
    AppendBytes(longReject, uint32_t{0}, false);
    longReject[2] = 12;
    const std::vector<ByteArray> packets = {shortAnswer, longAnswer, longReject,
                                            ByteArray{0x6F, 0x99, 0x04, 0x00},
                                            ByteArray{0x6F, wire::kAck, 0x09, 0x00, 1, 0, 0, 0, 0}};
    // No packet is expected, so there is nothing to wait for; the five extra steps in BotSends are
    // what let the relay read these messages.
    const std::vector<ByteArray> atGame = BotSends(packets, 0);
    EXPECT_TRUE(atGame.empty());
    // The start, host bots built in, connecting, connected.
    EXPECT_EQ(h.LogMessages().size(), 4u);
    EXPECT_NE(h.host->GetRelay(), nullptr);
    // Protection stays off: a close ends the relay instead of a reconnect.
    h.bot.Send(wire::BuildGameStarted());
    // The game has to be started for the close to prove anything, because a break before the start
    // ends the relay even when protection is armed.
    h.bot.Send(wire::BuildTimeSlot(100, 1));
    h.bot.Socket().Close();
    EXPECT_TRUE(h.StepUntil([&] { return h.host->GetRelay() == nullptr; }));
}

TEST_F(RelayMessages, TimeSlotsArriveBehindTheEmptySlotsStillDue) {
    h.bot.Send(wire::BuildHandshakeAnswer(h.resumeListener.Port(), 7, 1, 3));
    // Four packets: the limit of 3 puts three empty slots in front of the first real one.
    std::vector<ByteArray> atGame = BotSends({wire::BuildTimeSlot(100, 1)}, 4);
    EXPECT_EQ(atGame, (std::vector<ByteArray>{wire::kEmptyTimeSlot, wire::kEmptyTimeSlot,
                                              wire::kEmptyTimeSlot, wire::BuildTimeSlot(100, 1)}));
    // One minute without a slot: one empty slot fed, so two are still due.
    h.AdvanceSeconds(60, 5);
    // Drops the empty slot fed during the minute, so that the next count holds only what the real
    // slot brings.
    h.game.Pending().clear();
    EXPECT_EQ(Relay().GetEmptySlotsUsed(), 1);
    atGame = BotSends({wire::BuildTimeSlot(100, 2)}, 3);
    EXPECT_EQ(atGame, (std::vector<ByteArray>{wire::kEmptyTimeSlot, wire::kEmptyTimeSlot,
                                              wire::BuildTimeSlot(100, 2)}));
    // A real slot settles the account: the used count falls from 1 back to 0, and the full limit
    // is available for the next gap.
    EXPECT_EQ(Relay().GetEmptySlotsUsed(), 0);
}

TEST_F(RelayMessages, TimeSlotExtraTakesTheDueEmptySlotsAndTheNextSlotGetsNone) {
    h.bot.Send(wire::BuildHandshakeAnswer(h.resumeListener.Port(), 7, 1, 2));
    // Four packets and not six: the two empty slots are due once for the pair, in front of the
    // extra slot and not between it and the slot that completes it.
    const std::vector<ByteArray> atGame =
        BotSends({wire::BuildTimeSlotExtra(), wire::BuildTimeSlot(100, 1)}, 4);
    EXPECT_EQ(atGame,
              (std::vector<ByteArray>{wire::kEmptyTimeSlot, wire::kEmptyTimeSlot,
                                      wire::BuildTimeSlotExtra(), wire::BuildTimeSlot(100, 1)}));
    EXPECT_EQ(Relay().GetEmptySlotsUsed(), 0);
}

TEST_F(RelayMessages, WithAnEmptySlotLimitOfZeroNoEmptySlotIsEverFed) {
    h.bot.Send(wire::BuildHandshakeAnswer(h.resumeListener.Port(), 7, 1, 0));
    EXPECT_EQ(BotSends({wire::BuildTimeSlot(100, 1)}, 1),
              std::vector<ByteArray>{wire::BuildTimeSlot(100, 1)});
    // With a limit of 0 the window is (0 + 1) * 60 = 60 seconds, so this minute uses it up and the
    // warning comes where another limit would feed an empty slot.
    h.AdvanceSeconds(60, 5);
    for (const ByteArray& p : h.game.Pending()) {
        EXPECT_NE(p, wire::kEmptyTimeSlot);
    }
    EXPECT_EQ(RelayHarness::ChatTexts(h.game.Pending()),
              std::vector<std::string>{
                  "Ran out of time to reconnect, Warcraft III will disconnect soon."});
}

TEST_F(RelayMessages, LagScreensAreTrackedAndMalformedOnesForwardedUntouched) {
    ByteArray fourBytes{0xF7, 0x10, 0x04, 0x00};
    // Two laggers need 4 + 1 + 2 * 5 = 15 bytes. At 14 the count promises more than the packet
    // holds, so nobody may be taken from it.
    ByteArray countTwoOf14 = wire::BuildStartLag({1, 2}, 1234);
    countTwoOf14.pop_back();
    countTwoOf14[2] = 14;
    // A stop message has 9 bytes: header, player id and a 4-byte time. The tenth byte makes this
    // one malformed, so player 3 stays on the list.
    ByteArray stopOf10 = wire::BuildStopLag(3, 1234);
    stopOf10.push_back(0);
    stopOf10[2] = 10;
    // The list grows to 3, 5 with the first valid start and to 3, 5, 8 with the second. The long
    // stop and the one for 9 change nothing, and the last one removes 5, which leaves 3 and 8.
    const std::vector<ByteArray> packets = {
        ByteArray{0xF7, 0x10, 0x05, 0x00, 0x00},  // no laggers: nothing
        fourBytes,
        countTwoOf14,
        wire::BuildStartLag({3, 5, 3}, 1234),  // the second 3 is a known lagger
        wire::BuildStartLag({5, 8}, 1234),
        stopOf10,
        wire::BuildStopLag(9, 1234),  // unknown
        wire::BuildStopLag(5, 1234),
    };
    // Tracking must not alter the stream: the game gets the same eight packets in the same order,
    // the malformed ones included.
    EXPECT_EQ(BotSends(packets, packets.size()), packets);
    EXPECT_EQ(Relay().GetLaggers(), (ByteArray{3, 8}));
}

// A count beyond the packets the game sent is no receipt: it trims nothing,
// since packets still on their way could be lost to a break after it.
TEST_F(RelayMessages, AcknowledgementsTrimOnlyNewCountsUpToThePacketsSent) {
    for (uint32_t n = 1; n <= 6; ++n) {
        h.game.Send(wire::BuildAction(n));
    }
    // Six packets must have passed through the relay before the first acknowledgement, because
    // each expected remainder below counts down from six.
    ASSERT_TRUE(h.StepUntil([&] { return h.bot.Pending().size() == 6; }));
    struct Step {
        uint32_t ack;
        std::size_t left;
    };
    // The count is cumulative. 2 drops two of six, and the repeated 2 and the older 1 and 0 drop
    // none; 5 drops three more. 100 and 7 exceed the six sent, 3 is old, and 6 removes the last.
    const Step steps[] = {{2, 4}, {2, 4}, {1, 4}, {0, 4}, {5, 1}, {100, 1}, {7, 1}, {3, 1}, {6, 0}};
    for (const Step& step : steps) {
        h.bot.Send(wire::BuildAck(step.ack));
        // A fixed number of steps, since most of these acknowledgements should change nothing and
        // there is no event to wait for.
        for (int i = 0; i < 5; ++i) {
            h.Step();
        }
        EXPECT_EQ(Relay().GetResendBufferSize(), step.left) << "ack " << step.ack;
    }
    // Counting goes on from the packets ever taken: 7 and 8 are new.
    h.game.Send(wire::BuildAction(7));
    h.game.Send(wire::BuildAction(8));
    ASSERT_TRUE(h.StepUntil([&] { return Relay().GetResendBufferSize() == 2; }));
    // Had counting restarted with the emptied buffer, 7 would lie beyond the two packets in it and
    // be ignored. As a running total it covers the first of them and leaves one.
    h.bot.Send(wire::BuildAck(7));
    EXPECT_TRUE(h.StepUntil([&] { return Relay().GetResendBufferSize() == 1; }));
}

TEST_F(RelayMessages, RejectsEndTheRelayWithTheReasonLoggedAndThePlayerTold) {
    struct Case {
        uint32_t reason;
        const char* line;
    };
    // A null line marks a reason the relay has no text for: it ends and tells the player just the
    // same, but logs nothing about the reason.
    const Case cases[] = {
        {1, "Rejected by remote server: invalid data"},
        {2, "Rejected by remote server: player not found in any running games"},
        {7, nullptr},
    };
    for (const Case& c : cases) {
        RelayHarness fresh;
        ASSERT_NO_FATAL_FAILURE(fresh.ConnectGame());
        fresh.bot.Send(wire::BuildReject(c.reason));
        // Whatever follows in the same read is still handled and forwarded.
        fresh.bot.Send(wire::BuildTimeSlot(100, 9));
        ASSERT_TRUE(fresh.StepUntil([&] { return fresh.host->GetRelay() == nullptr; }));
        // Waiting for the close ensures that the final chat message has arrived before the packets
        // are examined.
        ASSERT_TRUE(fresh.StepUntil([&] { return fresh.game.Closed(); }));
        EXPECT_EQ(RelayHarness::ChatTexts(fresh.game.Pending()),
                  std::vector<std::string>{"Reconnection rejected by server!"});
        const std::vector<std::string> log = fresh.LogMessages();
        // The null check has to come first, because comparing a std::string with a null pointer is
        // undefined.
        const bool reasonLogged =
            c.line != nullptr && std::find(log.begin(), log.end(), c.line) != log.end();
        EXPECT_EQ(reasonLogged, c.line != nullptr) << c.reason;
        // The start, the built-in host bots, connecting, connected, and the
        // reason.
        EXPECT_EQ(log.size(), c.line != nullptr ? 5u : 4u) << c.reason;
    }
}

TEST_F(RelayMessages, FramingErrorsFromTheHostBotEndTheRelayAfterTheGoodPacketsWentOut) {
    struct Case {
        std::string bytes;
        const char* line;
    };
    // The explicit length of 4 is needed because the bytes contain zeros, at which a plain C
    // string would end. Lengths of 2 and 3 are bad since a frame cannot be shorter than its own
    // 4-byte header.
    const Case cases[] = {
        {std::string("\x12\x00\x04\x00", 4),
         "Received invalid packet from remote server (bad header constant)"},
        {std::string("\xF7\x01\x02\x00", 4),
         "Received invalid packet from remote server (bad length)"},
        // The reconnect protocol's frame is checked the same way.
        {std::string("\x6F\x32\x03\x00", 4),
         "Received invalid packet from remote server (bad length)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RelayHarness fresh;
        ASSERT_NO_FATAL_FAILURE(fresh.ConnectGame());
        const ByteArray slot = wire::BuildTimeSlot(100, 1);
        // The good slot and the bad bytes go out in one send, so the relay can meet both in a
        // single read and must still deliver the slot before it ends.
        fresh.bot.SendRaw(std::string(slot.begin(), slot.end()) + c.bytes);
        ASSERT_TRUE(fresh.StepUntil([&] { return fresh.host->GetRelay() == nullptr; }));
        ASSERT_TRUE(fresh.StepUntil([&] { return fresh.game.Closed(); }));
        // The comparison is exact, so it also shows that the player gets no chat message about a
        // framing error.
        EXPECT_EQ(fresh.game.Pending(), std::vector<ByteArray>{slot});
        EXPECT_TRUE(fresh.LogHas(c.line));
        EXPECT_EQ(fresh.host->GetLastRelayEnd(), CGameRelay::EndReason::kBadFrameFromHostBot);
        EXPECT_FALSE(fresh.host->IsRelayActive());
    }
}

TEST_F(RelayMessages, FramingErrorsFromTheGameEndTheRelay) {
    struct Case {
        std::string bytes;
        const char* line;
    };
    // The 0x6F frame is well formed and would be accepted from the host bot, but the reconnect
    // protocol is not spoken on the game's side, so there it counts as a bad header.
    const Case cases[] = {
        {std::string("\x6F\x32\x08\x00\x01\x00\x00\x00", 8),
         "Received invalid packet from local player (bad header constant)"},
        {std::string("\xF7\x01\x02\x00", 4),
         "Received invalid packet from local player (bad length)"},
    };
    for (const Case& c : cases) {
        RelayHarness fresh;
        ASSERT_NO_FATAL_FAILURE(fresh.ConnectGame());
        fresh.game.Send(wire::BuildAction(1));
        fresh.game.SendRaw(c.bytes);
        ASSERT_TRUE(fresh.StepUntil([&] { return fresh.host->GetRelay() == nullptr; }));
        EXPECT_TRUE(fresh.LogHas(c.line)) << c.line;
        EXPECT_EQ(fresh.host->GetLastRelayEnd(), CGameRelay::EndReason::kBadFrameFromGame);
        // The good packet before the bad one went to the host bot.
        EXPECT_EQ(fresh.NextBotPacket(), wire::BuildAction(1));
    }
}

TEST_F(RelayMessages, GameLeavingItselfIsForwardedAndNotDoubled) {
    h.game.Send(wire::BuildLeave(7));
    EXPECT_EQ(h.NextBotPacket(), wire::BuildLeave(7));
    // The test leaves the game's socket open, so it is the leave message itself that ends the
    // relay.
    ASSERT_TRUE(h.StepUntil([&] { return h.host->GetRelay() == nullptr; }));
    EXPECT_TRUE(h.StepUntil([&] { return h.bot.Closed(); }));
    // Checked after the link has closed, when a second leave added by the relay would have
    // arrived.
    EXPECT_TRUE(h.bot.Pending().empty());
    EXPECT_TRUE(h.LogHas("Local player disconnected, code: 0 (NO ERROR)"));
}

TEST_F(RelayMessages, GameClosingWithoutLeavingGetsALeaveWithReasonOneHundred) {
    h.game.Socket().Close();
    // The reason is 0x64, which is 100. It tells this leave, made by the relay, from one the game
    // sends itself.
    EXPECT_EQ(h.NextBotPacket(), (ByteArray{0xF7, 0x21, 0x08, 0x00, 0x64, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(h.LogHas("Local player disconnected, code: 0 (NO ERROR)"));
    EXPECT_TRUE(h.StepUntil([&] { return h.host->GetRelay() == nullptr; }));
    EXPECT_FALSE(h.host->IsRelayActive());
}

TEST_F(RelayMessages, LobbyChatGoesToTheLocalPlayerAloneWithFlagSixteen) {
    h.bot.Send(wire::BuildJoinAccepted(4, 2));
    // The handshake request and the forwarded join have to be taken out first, so that the chat
    // message is the only packet left to count.
    h.NextBotPacket();
    h.NextGamePacket();
    h.bot.Send(wire::BuildReject(9));  // lobby: the player is told, flag 16
    ASSERT_TRUE(h.StepUntil([&] { return h.game.Closed(); }));
    ASSERT_EQ(h.game.Pending().size(), 1u);
    const ByteArray lobby = h.game.Pending()[0];
    // Eight bytes precede the text: the header, a recipient count of 1, player 4 as recipient and
    // as sender, and the flag. With 32 characters and the closing zero that makes 41, written as 9
    // + 32.
    EXPECT_EQ(lobby,
              (ByteArray{0xF7, 0x0F, 9 + 32, 0x00, 1,   4,   4,   16,  'R', 'e', 'c', 'o', 'n', 'n',
                         'e',  'c',  't',    'i',  'o', 'n', ' ', 'r', 'e', 'j', 'e', 'c', 't', 'e',
                         'd',  ' ',  'b',    'y',  ' ', 's', 'e', 'r', 'v', 'e', 'r', '!', 0}));
}

TEST_F(RelayMessages, SecondGameConnectionIsClosedAndTheFirstRelayGoesOn) {
    LoopbackPeer second = h.ConnectExtraGame();
    EXPECT_TRUE(h.StepUntil([&] {
        h.Step();
        return second.WaitClosed(1);
    }));
    // Kept for the comparison at the end: the same pointer shows that the first relay survived and
    // was not replaced.
    CGameRelay* relay = h.host->GetRelay();
    ASSERT_NE(relay, nullptr);
    h.game.Send(wire::BuildAction(1));
    EXPECT_EQ(h.NextBotPacket(), wire::BuildAction(1));
    EXPECT_EQ(h.host->GetRelay(), relay);
}

TEST_F(RelayMessages, NextConnectionAfterARelayEndedGetsANewRelay) {
    h.game.Socket().Close();
    // The old relay has to be gone before the next connect, since a second connection beside an
    // active relay is closed.
    ASSERT_TRUE(h.StepUntil([&] { return !h.host->IsRelayActive(); }));
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    EXPECT_NE(h.host->GetRelay(), nullptr);
    EXPECT_TRUE(h.host->IsRelayActive());
}

}  // namespace
