// A host bot without reconnect support never answers the handshake: the
// relay stops keeping the game's packets for a replay that cannot come, says
// so once, and no late answer arms the protection.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/CGameRelay.h"
#include "core/RelayHarness.h"
#include "sim-common/ReferenceWire.h"
#include "util/Text.h"

namespace {

std::size_t LinesWith(const RelayHarness& h, const std::string& text) {
    const std::vector<std::string> log = h.LogMessages();
    return static_cast<std::size_t>(std::count_if(
        log.begin(), log.end(),
        [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

TEST(RelayNoReconnect, UnansweredHandshakeThirtySecondsAfterTheJoinKeepsNothing) {
    RelayHarness h;
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    h.bot.Send(wire::BuildJoinAccepted(3));
    EXPECT_EQ(h.NextBotPacket(), (ByteArray{0x6F, 0x08, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00}));
    h.DrainPackets();
    const std::string line = "Game to host bot 127.0.0.2:" + ToString(h.botListener.Port()) +
                             " not protected: the host bot offers no reconnect";
    CGameRelay& relay = *h.host->GetRelay();

    for (uint32_t n = 1; n <= 5; ++n) {
        h.game.Send(wire::BuildAction(n));
    }
    ASSERT_TRUE(h.StepUntil([&] { return h.bot.Pending().size() >= 5; }));
    const std::size_t kept = relay.GetResendBufferSize();
    EXPECT_GE(kept, 5u);
    h.AdvanceSeconds(29);
    EXPECT_EQ(relay.GetResendBufferSize(), kept) << "an answer may still come";
    EXPECT_EQ(LinesWith(h, "offers no reconnect"), 0u);

    h.AdvanceSeconds(1);
    EXPECT_EQ(relay.GetResendBufferSize(), 0u);
    EXPECT_EQ(LinesWith(h, line), 1u);

    // The game goes on, its packets relayed and none kept.
    h.bot.Pending().clear();
    for (uint32_t n = 6; n <= 25; ++n) {
        h.game.Send(wire::BuildAction(n));
    }
    ASSERT_TRUE(h.StepUntil([&] { return h.bot.Pending().size() >= 20; }));
    EXPECT_EQ(relay.GetResendBufferSize(), 0u);

    // A late answer arms nothing: no protection line, no acknowledgement, and
    // a break ends the relay.
    h.bot.Send(wire::BuildHandshakeAnswer(h.resumeListener.Port(), 3, h.resumeKey, 2));
    h.bot.Send(wire::BuildGameStarted());
    h.bot.Send(wire::BuildTimeSlot(100, 1));
    ASSERT_TRUE(h.StepUntil([&] {
        return std::any_of(h.game.Pending().begin(), h.game.Pending().end(),
                           [](const ByteArray& p) { return p[1] == wire::kTimeSlot; });
    }));
    h.bot.Pending().clear();
    h.AdvanceSeconds(120, 5);
    EXPECT_EQ(LinesWith(h, "Handshake complete"), 0u);
    EXPECT_EQ(LinesWith(h, line), 1u);
    for (const ByteArray& p : h.bot.Pending()) {
        EXPECT_NE(p[0], 0x6F) << "a reconnect message went to the host bot";
    }
    EXPECT_EQ(relay.GetResendBufferSize(), 0u);
    h.bot.Socket().Close();
    EXPECT_TRUE(h.StepUntil([&] { return h.host->GetRelay() == nullptr; }));
    EXPECT_EQ(h.host->GetLastRelayEnd(), CGameRelay::EndReason::kLinkLost);
    EXPECT_FALSE(h.resumeListener.Accept(1).IsOpen());
}

}  // namespace
