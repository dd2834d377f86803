// The disconnect protection end to end: breaks of the host-bot link,
// reconnection to the resume port, resume and replay.
#include <gtest/gtest.h>

#include "core/CGameRelay.h"
#include "core/RelayHarness.h"
#include "platform/Sockets.h"
#include "sim-common/ReferenceWire.h"
#include "support/RedirectedConnect.h"
#include "support/ResetProbe.h"
#include "support/WaitUntil.h"

namespace {

// Collects the trailing numbers of the game packets with the given id, in order of arrival, so
// that one comparison shows loss, duplicates and reordering. Reconnect messages fail the 0xF7
// test, and packets of six bytes or fewer are skipped.
std::vector<uint32_t> Numbers(const std::vector<ByteArray>& packets, int messageId) {
    std::vector<uint32_t> numbers;
    for (const ByteArray& packet : packets) {
        if (packet[0] == 0xF7 && packet[1] == messageId && packet.size() > 6) {
            numbers.push_back(wire::ReadTrailingNumber(packet));
        }
    }
    return numbers;
}

// Both ends are included, so Range(1, 6) gives six numbers; a first above last gives an empty
// list.
std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
    std::vector<uint32_t> numbers;
    for (uint32_t n = first; n <= last; ++n) {
        numbers.push_back(n);
    }
    return numbers;
}

TEST(RelayReconnect, LinkClosedByTheHostBotIsResumedWithNothingLostOrDuplicated) {
    RelayHarness h;
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    ASSERT_NO_FATAL_FAILURE(h.ArmProtection(3));
    const uint32_t gamePacketsBeforeBreak = 6;
    std::vector<ByteArray> botReceived;
    std::vector<ByteArray> gameReceived;

    // Play: the game sends actions, the host bot acknowledges the first four
    // and sends more time slots; then it closes the link 10 s after its last
    // slot.
    for (uint32_t n = 1; n <= gamePacketsBeforeBreak; ++n) {
        h.game.Send(wire::BuildAction(n));
    }
    ASSERT_TRUE(h.StepUntil([&] { return h.bot.Pending().size() == gamePacketsBeforeBreak; }));
    // Keeps what arrived before the break, since the queue is cleared next and the sequence is
    // checked only at the end.
    for (const ByteArray& p : h.bot.Pending()) {
        botReceived.push_back(p);
    }
    h.bot.Pending().clear();
    h.bot.Send(wire::BuildAck(4));
    h.bot.Send(wire::BuildTimeSlot(100, 2));
    // The acknowledgement was sent ahead of this slot on the same connection, so once the slot has
    // reached the game, the relay has handled the acknowledgement too.
    ASSERT_TRUE(h.StepUntil([&] { return !Numbers(h.game.Pending(), wire::kTimeSlot).empty(); }));
    h.game.Pending().clear();
    // Six sent less four acknowledged leaves packets 5 and 6 for a possible replay.
    EXPECT_EQ(h.host->GetRelay()->GetResendBufferSize(), 2u);

    // Ten seconds stay below the 15-second timeout, so the break that follows comes from the close
    // and not from the silence.
    h.AdvanceSeconds(10);
    h.bot.Pending().clear();  // the 10-second acknowledgement
    h.bot.Socket().Close();
    // Two more game packets during the outage: held, then replayed.
    h.game.Send(wire::BuildAction(7));
    h.game.Send(wire::BuildAction(8));

    const ByteArray resume = h.AcceptResume();
    // RECONNECT_RESUME: player id 7 from the handshake, the key, and the 4
    // host-bot game packets received (join, start, two slots).
    ByteArray expected{0x6F, 0x16, 0x0D, 0x00, 7};
    // The key and the count take 4 bytes each; with the header and the player id that makes 13,
    // the 0x0D in the length field.
    AppendBytes(expected, h.resumeKey, false);
    AppendBytes(expected, uint32_t{4}, false);
    EXPECT_EQ(resume, expected);
    EXPECT_TRUE(h.LogHas("Disconnected from remote server"));
    EXPECT_TRUE(h.LogHas("Attempting to reconnect"));
    EXPECT_TRUE(h.LogHas("Reconnected to remote server, waiting for synchronization"));

    // The player was told, in game, and the window shows 230 seconds:
    // (3 - 0 + 1) * 60 minus the 10 since the last slot.
    ASSERT_TRUE(h.StepUntil([&] { return RelayHarness::ChatTexts(h.game.Pending()).size() >= 2; }));
    EXPECT_EQ(RelayHarness::ChatTexts(h.game.Pending()),
              (std::vector<std::string>{"You have been disconnected from the server.",
                                        "Attempting to reconnect... (230 seconds remain)"}));
    for (const ByteArray& p : h.game.Pending()) {
        EXPECT_EQ(p[1], wire::kChatFromHost);
        // The recipient list varies in length, so the flag is found from the count in byte 4:
        // header, count, recipients and sender come before it. With one recipient that is index 7.
        EXPECT_EQ(p[6 + p[4]], 32) << "in-game chat flag";
    }
    h.game.Pending().clear();

    // Held back until the answer: nothing but the resume request so far.
    for (int i = 0; i < 20; ++i) {
        h.Step();
    }
    // The connection is already open here, but sending 7 and 8 now would put them ahead of packets
    // the host bot may still lack.
    EXPECT_TRUE(h.bot.Pending().empty());
    EXPECT_FALSE(h.host->GetRelay()->IsSynchronized());

    // The answer says 5 arrived: the relay replays 6, 7 and 8, in order.
    h.bot.Send(wire::BuildResumeAnswer(5));
    // The host bot replays its own slot the proxy missed... it has none, so
    // it goes on with slot 3.
    h.bot.Send(wire::BuildTimeSlot(100, 3));
    ASSERT_TRUE(h.StepUntil([&] { return h.bot.Pending().size() >= 3; }));
    // The buffer holds 5 to 8. An answer of 5 drops the first of them and leaves three to replay;
    // 6 goes out again although it was delivered before the break, because the host bot's count
    // decides.
    EXPECT_EQ(Numbers(h.bot.Pending(), 0x26), (std::vector<uint32_t>{6, 7, 8}));
    h.bot.Pending().clear();
    EXPECT_TRUE(h.LogHas("Reconnected to the game"));

    ASSERT_TRUE(h.StepUntil([&] { return !Numbers(h.game.Pending(), wire::kTimeSlot).empty(); }));
    EXPECT_EQ(RelayHarness::ChatTexts(h.game.Pending()),
              std::vector<std::string>{"Reconnected to the game!"});
    gameReceived = h.game.Pending();
    EXPECT_EQ(Numbers(gameReceived, wire::kTimeSlot), std::vector<uint32_t>{3});

    // Play goes on both ways.
    h.game.Send(wire::BuildAction(9));
    // A new packet follows the replayed ones directly, which shows that the relay has gone back to
    // plain forwarding.
    EXPECT_EQ(wire::ReadTrailingNumber(h.NextBotPacket()), 9u);
    EXPECT_EQ(h.host->GetRelay()->GetResumeCount(), 1u);
    EXPECT_TRUE(h.host->GetRelay()->IsSynchronized());
    EXPECT_EQ(Numbers(botReceived, 0x26), Range(1, 6));

    // The game leaves: the log sums the game up in one line, the three
    // replayed packets in it.
    h.game.Socket().Close();
    ASSERT_TRUE(h.StepUntil([&] { return h.host->GetRelay() == nullptr; }));
    std::vector<std::string> summaries;
    for (const std::string& line : h.LogMessages()) {
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        if (line.rfind("Game over:", 0) == 0) {
            summaries.push_back(line);
        }
    }
    ASSERT_EQ(summaries.size(), 1u);
    // The length of the outage is left out of the comparison; only the text on both sides of it is
    // fixed.
    EXPECT_EQ(summaries[0].rfind("Game over: 1 break, 1 resume, longest outage ", 0), 0u)
        << summaries[0];
    EXPECT_NE(summaries[0].find(" s, 3 packets replayed"), std::string::npos) << summaries[0];
}

TEST(RelayReconnect, HostBotResetIsReportedAsTheSystemSeesItAndIsResumed) {
    // A reset may surface as a socket error or as an ordinary close, depending on the system, so
    // the expected texts are chosen from a probe made beforehand.
    const bool asError = ResetReadsAsAnError();
    RelayHarness h;
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    ASSERT_NO_FATAL_FAILURE(h.ArmProtection(2));
    h.bot.Socket().Reset();
    // The proxy notices the reset when it next reads or writes.
    h.game.Send(wire::BuildAction(1));
    ASSERT_FALSE(h.AcceptResume().empty());
    // Exactly one of the two, and the one the system's own report calls for.
    EXPECT_EQ(h.LogHas("Disconnected from remote server due to socket error"), asError);
    // The shorter line is also the beginning of the socket error line, so this holds in the error
    // case only because LogHas does not accept a mere prefix.
    EXPECT_EQ(h.LogHas("Disconnected from remote server"), !asError);
    const std::vector<std::string> chat = RelayHarness::ChatTexts(h.game.Pending());
    ASSERT_EQ(chat.size(), 2u);
    EXPECT_EQ(chat[0], asError ? "You have been disconnected from the server due to a socket error."
                               : "You have been disconnected from the server.");
    // No time has passed since the last slot, so the full window of (2 + 1) * 60 = 180 seconds is
    // shown.
    EXPECT_EQ(chat[1], "Attempting to reconnect... (180 seconds remain)");
}

TEST(RelayReconnect, FifteenSecondsOfSilenceCountAsABrokenLink) {
    RelayHarness h;
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    ASSERT_NO_FATAL_FAILURE(h.ArmProtection(3));
    // One second short of the limit, to pin the boundary: 14 seconds are tolerated and the
    // fifteenth breaks the link.
    h.AdvanceSeconds(14);
    EXPECT_FALSE(h.LogHas("Disconnected from remote server due to 15 second timeout"));
    h.AdvanceSeconds(1);
    EXPECT_TRUE(h.LogHas("Disconnected from remote server due to 15 second timeout"));
    EXPECT_FALSE(h.AcceptResume().empty());
    // The silence already counts against the window: 4 * 60 = 240 less 15 leaves 225.
    EXPECT_EQ(RelayHarness::ChatTexts(h.game.Pending()),
              (std::vector<std::string>{"You have been timed out from the server.",
                                        "Attempting to reconnect... (225 seconds remain)"}));
}

TEST(RelayReconnect, DataFromTheHostBotKeepsTheLinkAlive) {
    RelayHarness h;
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    ASSERT_NO_FATAL_FAILURE(h.ArmProtection(3));
    // Six rounds of ten seconds make a minute, four times the timeout, yet no single gap reaches
    // 15 seconds because each slot restarts the count.
    for (uint32_t n = 2; n < 8; ++n) {
        h.AdvanceSeconds(10);
        h.bot.Send(wire::BuildTimeSlot(100, n));
        h.Step();
        h.Step();
    }
    EXPECT_FALSE(h.LogHas("Disconnected from remote server due to 15 second timeout"));
    EXPECT_NE(h.host->GetRelay(), nullptr);
}

TEST(RelayReconnect, FirstConnectThatTakesTenSecondsEndsTheRelay) {
    RelayHarness h;
    // Nothing listens on this port: a refused connect is never reported, so
    // only the time limit ends it.
    LoopbackPeer socket;
    ASSERT_TRUE(ConnectRedirected(*h.host, socket, "127.0.0.2", UnusedPort("127.0.0.2")));
    // The socket was opened by hand to name an unused port, so it is moved into the harness's game
    // peer for the later checks to work on it.
    h.game = PacketPeer(std::move(socket));
    // The relay exists as soon as the game is connected, before there is a link to the host bot.
    ASSERT_TRUE(h.StepUntil([&] { return h.host->GetRelay() != nullptr; }));
    EXPECT_TRUE(h.host->IsRelayActive());
    h.AdvanceSeconds(9);
    EXPECT_NE(h.host->GetRelay(), nullptr);
    h.AdvanceSeconds(1);
    EXPECT_EQ(h.host->GetRelay(), nullptr);
    EXPECT_FALSE(h.host->IsRelayActive());
    EXPECT_TRUE(h.LogHas("Connect to remote server timed out"));
    EXPECT_TRUE(h.StepUntil([&] { return h.game.Closed(); }));
}

TEST(RelayReconnect, ReconnectThatTakesTenSecondsStartsANewAttemptWithTenSecondsFewer) {
    RelayHarness h;
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    ASSERT_NO_FATAL_FAILURE(h.ArmProtection(3));
    h.AdvanceSeconds(10);
    // Closed before the link breaks, so that the very first attempt already finds nobody
    // listening.
    h.resumeListener.Close();  // resume port refused
    h.bot.Socket().Close();
    ASSERT_TRUE(h.StepUntil([&] { return h.LogHas("Attempting to reconnect"); }));
    // The window was 240 - 10 = 230 seconds at the break. The failed attempt costs ten more, so
    // the next message says 220.
    h.AdvanceSeconds(10);
    EXPECT_TRUE(h.LogHas("Connect to remote server timed out"));
    h.Step();
    EXPECT_EQ(RelayHarness::ChatTexts(h.game.Pending()),
              (std::vector<std::string>{"You have been disconnected from the server.",
                                        "Attempting to reconnect... (230 seconds remain)",
                                        "Attempting to reconnect... (220 seconds remain)"}));
    // Unlike a first connect that times out, a failed reconnect leaves the relay running.
    EXPECT_NE(h.host->GetRelay(), nullptr);
}

TEST(RelayReconnect, OutageTimerFeedsOneEmptySlotAMinuteWithTheLagScreensAround) {
    RelayHarness h;
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    ASSERT_NO_FATAL_FAILURE(h.ArmProtection(2));
    h.bot.Send(wire::BuildStartLag({4, 6}, 1234));
    // The lag message must have been tracked before the link closes, because the relay puts back
    // the lag screens from this list.
    ASSERT_TRUE(h.StepUntil([&] { return h.host->GetRelay()->GetLaggers().size() == 2; }));
    h.resumeListener.Close();
    h.bot.Socket().Close();
    h.AdvanceSeconds(59);
    // Throws away the chat of the first 59 seconds, so that what is left comes from the second in
    // which the empty slot is due.
    h.game.Pending().clear();

    h.AdvanceSeconds(1);
    std::vector<ByteArray> fed;
    for (const ByteArray& p : h.game.Pending()) {
        // Reconnect attempts go on in the meantime and may put chat between the fed packets.
        if (p[1] != wire::kChatFromHost) {
            fed.push_back(p);
        }
    }
    ASSERT_EQ(fed.size(), 4u);
    // The bytes 60 EA 00 00 are 60000 with the low byte first, one minute in milliseconds. Both
    // lag screens are taken down before the empty slot and put up again after it.
    EXPECT_EQ(fed[0], (ByteArray{0xF7, 0x11, 0x09, 0x00, 4, 0x60, 0xEA, 0x00, 0x00}));
    EXPECT_EQ(fed[1], (ByteArray{0xF7, 0x11, 0x09, 0x00, 6, 0x60, 0xEA, 0x00, 0x00}));
    EXPECT_EQ(fed[2], wire::kEmptyTimeSlot);
    // Both laggers return in a single message of 4 + 1 + 2 * 5 = 15 bytes, the 0x0F in the length
    // field.
    EXPECT_EQ(fed[3], (ByteArray{0xF7, 0x10, 0x0F, 0x00, 2, 4, 0x60, 0xEA, 0x00, 0x00, 6, 0x60,
                                 0xEA, 0x00, 0x00}));
    EXPECT_EQ(h.host->GetRelay()->GetEmptySlotsUsed(), 1);

    // The second minute uses the last of the two empty slots. The window of 180 seconds still has
    // a minute left, so no warning is due yet.
    h.AdvanceSeconds(60);
    EXPECT_EQ(h.host->GetRelay()->GetEmptySlotsUsed(), 2);
    EXPECT_FALSE(h.LogHas("Ran out of time to reconnect"));
    h.game.Pending().clear();
    h.AdvanceSeconds(60);
    EXPECT_TRUE(h.LogHas("Ran out of time to reconnect"));
    std::vector<std::string> chat = RelayHarness::ChatTexts(h.game.Pending());
    EXPECT_NE(std::find(chat.begin(), chat.end(),
                        "Ran out of time to reconnect, Warcraft III will disconnect soon."),
              chat.end());

    // And again a minute later; meanwhile each new attempt shows at most 60.
    h.game.Pending().clear();
    h.AdvanceSeconds(60);
    chat = RelayHarness::ChatTexts(h.game.Pending());
    int ranOut = 0;
    for (const std::string& line : chat) {
        if (line == "Ran out of time to reconnect, Warcraft III will disconnect soon.") {
            ++ranOut;
        } else if (line.rfind("Attempting to reconnect... (", 0) == 0) {
            // The text before the number is 28 characters long, and stoi stops at the blank behind
            // the digits.
            const int seconds = std::stoi(line.substr(28));
            EXPECT_LE(seconds, 60) << line;
        }
    }
    EXPECT_EQ(ranOut, 1);
    // Running out of time only warns the player; the relay stays and goes on trying.
    EXPECT_NE(h.host->GetRelay(), nullptr);
}

TEST(RelayReconnect, AcknowledgementsGoOutEveryTenSecondsWithTheReceivedCount) {
    RelayHarness h;
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    ASSERT_NO_FATAL_FAILURE(h.ArmProtection(3));
    h.bot.Send(wire::BuildTimeSlot(100, 2));
    h.bot.Send(wire::BuildTimeSlot(100, 3));
    // Nine seconds are one short of the interval, so an acknowledgement sent per slot would show
    // up here.
    h.AdvanceSeconds(9);
    EXPECT_TRUE(h.bot.Pending().empty());
    h.AdvanceSeconds(1);
    // Arming already brought three game packets, the join, the start and slot 1, so slots 2 and 3
    // make 5. The count is a running total, and slot 4 raises it to 6 below.
    EXPECT_EQ(h.NextBotPacket(), wire::BuildAck(5));
    h.bot.Send(wire::BuildTimeSlot(100, 4));
    h.AdvanceSeconds(10);
    EXPECT_EQ(h.NextBotPacket(), wire::BuildAck(6));
}

TEST(RelayReconnect, WithoutAHandshakeAnswerNoAcknowledgementAndNoTimeOut) {
    RelayHarness h;
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    h.bot.Send(wire::BuildJoinAccepted(3, 2));
    h.bot.Send(wire::BuildGameStarted());
    h.bot.Send(wire::BuildTimeSlot(100, 1));
    h.NextBotPacket();  // handshake request, never answered
    // Forty seconds would cover four acknowledgements and more than two timeouts. They also pass
    // the 30 seconds after the join at which the relay stops waiting for an answer.
    h.AdvanceSeconds(40);
    EXPECT_TRUE(h.bot.Pending().empty());
    EXPECT_NE(h.host->GetRelay(), nullptr);
    // And a break ends the relay: there is nothing to resume with.
    h.bot.Socket().Close();
    EXPECT_TRUE(h.StepUntil([&] { return h.host->GetRelay() == nullptr; }));
    EXPECT_TRUE(h.StepUntil([&] { return h.game.Closed(); }));
}

TEST(RelayReconnect, LinkClosedBeforeTheGameStartedEndsTheRelayEvenWhenArmed) {
    RelayHarness h;
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    h.bot.Send(wire::BuildJoinAccepted(3, 2));
    // Takes the handshake request out of the queue; otherwise the wait below would be satisfied by
    // it and not by the acknowledgement.
    h.NextBotPacket();
    h.bot.Send(wire::BuildHandshakeAnswer(h.resumeListener.Port(), 7, 1, 2));
    // A slot goes out but no start message, and that message is what counts: slots alone do not
    // make the game a started one.
    h.bot.Send(wire::BuildTimeSlot(100, 1));
    ASSERT_TRUE(h.StepUntil([&] { return !h.bot.Pending().empty(); }));  // armed: an ack
    h.bot.Socket().Close();
    EXPECT_TRUE(h.StepUntil([&] { return h.host->GetRelay() == nullptr; }));
    EXPECT_TRUE(h.LogHas("Disconnected from remote server"));
    EXPECT_FALSE(h.LogHas("Attempting to reconnect"));
}

TEST(RelayReconnect, LinkResetBeforeProtectionIsArmedEndsTheRelayWithoutAWord) {
    const bool asError = ResetReadsAsAnError();
    RelayHarness h;
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    h.bot.Socket().Reset();
    h.game.Send(wire::BuildAction(1));
    EXPECT_TRUE(h.StepUntil([&] { return h.host->GetRelay() == nullptr; }));
    EXPECT_TRUE(h.StepUntil([&] { return h.game.Closed(); }));
    // The socket error line is expected only where the system reports the reset as an error;
    // elsewhere the break looks like a normal close.
    EXPECT_EQ(h.LogHas("Disconnected from remote server due to socket error"), asError);
    EXPECT_FALSE(h.LogHas("Attempting to reconnect"));
    // Nothing to resume, so nothing to tell the player either.
    EXPECT_TRUE(RelayHarness::ChatTexts(h.game.Pending()).empty());
}

TEST(RelayReconnect, AfterFiveResumesABreakEndsTheRelayAndSilenceIsNoLongerTimedOut) {
    RelayHarness h;
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    ASSERT_NO_FATAL_FAILURE(h.ArmProtection(3));
    for (int resume = 1; resume <= 5; ++resume) {
        h.bot.Socket().Close();
        ASSERT_FALSE(h.AcceptResume().empty()) << resume;
        // The game has sent nothing, so zero is the true count and there is nothing to replay.
        h.bot.Send(wire::BuildResumeAnswer(0));
        // The link may be closed again only after this resume has been counted, or the round would
        // not add to the five.
        ASSERT_TRUE(
            h.StepUntil([&] { return h.host->GetRelay()->GetResumeCount() == uint32_t(resume); }));
    }
    // Twice the timeout passes in silence. With no resume left, cutting a quiet link would end the
    // game, so the relay keeps it open.
    h.AdvanceSeconds(30);
    EXPECT_FALSE(h.LogHas("Disconnected from remote server due to 15 second timeout"));
    EXPECT_NE(h.host->GetRelay(), nullptr);
    h.bot.Socket().Close();
    EXPECT_TRUE(h.StepUntil([&] { return h.host->GetRelay() == nullptr; }));
    EXPECT_FALSE(h.host->IsRelayActive());
}

TEST(RelayReconnect, ALinkThatStaysHealthyAcrossTheClockWrapIsNotTimedOut) {
    RelayHarness h;
    // The clock starts 5001 ms before its 32-bit value wraps to 0, and is set before connecting so
    // that the first time stamps lie ahead of the wrap.
    h.clock.Set(0xFFFFFFFFu - 5000u);
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    ASSERT_NO_FATAL_FAILURE(h.ArmProtection(3));
    h.AdvanceSeconds(4);
    h.bot.Send(wire::BuildTimeSlot(100, 2));
    h.AdvanceSeconds(4);  // the milliseconds wrap meanwhile
    // If only these two advances move the clock, it went from 1001 ms before the wrap to 2999 ms
    // after it. Unsigned subtraction still gives 4000 ms, while comparing the raw values would
    // not.
    h.bot.Send(wire::BuildTimeSlot(100, 3));
    h.Step();
    EXPECT_FALSE(h.LogHas("Disconnected from remote server due to 15 second timeout"));
    EXPECT_FALSE(h.LogHas("Attempting to reconnect"));
    // The outage timer has to survive the wrap as well: a misjudged gap would have fed the game an
    // empty slot.
    EXPECT_EQ(h.host->GetRelay()->GetEmptySlotsUsed(), 0);
}

}  // namespace
