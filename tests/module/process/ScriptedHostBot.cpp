#include "ScriptedHostBot.h"

#include <gtest/gtest.h>

#include "sim-common/ReferenceWire.h"
#include "support/WaitUntil.h"

namespace {

constexpr uint8_t kW3gs = 0xF7;
constexpr uint8_t kReconnect = 0x6F;
constexpr uint8_t kChatFromHost = 0x0F;
constexpr uint8_t kAck = 0x32;
constexpr uint32_t kResumeKey = 0xA1B2C3D4;
constexpr uint8_t kPlayerId = 1;

uint8_t Header(const std::string& frame) {
    return static_cast<uint8_t>(frame[0]);
}
uint8_t Id(const std::string& frame) {
    return static_cast<uint8_t>(frame[1]);
}

// The next frame from the host bot's side that is not an acknowledgement,
// which the proxy sends whenever ten seconds have passed.
std::string ReceiveSkippingAcks(LoopbackPeer& peer) {
    for (;;) {
        const std::string frame = ReceiveFrame(peer);
        if (frame.empty() || Header(frame) != kReconnect || Id(frame) != kAck) {
            return frame;
        }
    }
}

// The next frame the game gets that is not the proxy's chat to the player;
// the chat lines are collected.
std::string ReceiveSkippingChat(GameEnd& game, std::vector<std::string>* chat) {
    for (;;) {
        const std::string frame = game.ReceiveFrame();
        if (frame.empty() || Header(frame) != kW3gs || Id(frame) != kChatFromHost) {
            return frame;
        }
        chat->push_back(frame);
    }
}

bool AnyContains(const std::vector<std::string>& frames, const std::string& text) {
    for (const std::string& frame : frames) {
        if (frame.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string UInt32(uint32_t value) {
    return Bytes({static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF), static_cast<int>(value >> 24)});
}

}  // namespace

std::string ReceiveFrame(LoopbackPeer& peer, uint32_t timeoutMs) {
    const std::string head = peer.ReceiveExactly(4, timeoutMs);
    if (head.size() < 4) {
        return std::string();
    }
    const std::size_t size = wire::FrameSize(head);
    if (size < 4) {
        return std::string();
    }
    const std::string rest = peer.ReceiveExactly(size - 4, timeoutMs);
    return rest.size() == size - 4 ? head + rest : std::string();
}

void ExpectDirect(GameEnd& game, const std::string& address, uint16_t port) {
    SCOPED_TRACE(address + ":" + std::to_string(port));
    LoopbackListener bot;
    ASSERT_TRUE(bot.Listen(address, port));
    ASSERT_EQ(game.Connect(address, port), "ok");
    LoopbackPeer peer = bot.Accept();
    ASSERT_TRUE(peer.IsOpen());
    ASSERT_TRUE(game.Send("HELLO"));
    EXPECT_EQ(peer.ReceiveExactly(5), "HELLO");
    game.Close();
}

void ExpectRelayed(GameEnd& game, const std::string& address, uint16_t port) {
    SCOPED_TRACE(address + ":" + std::to_string(port));
    LoopbackListener bot;
    ASSERT_TRUE(bot.Listen(address, port));
    ASSERT_EQ(game.Connect(address, port), "ok");
    LoopbackPeer link = bot.Accept();
    ASSERT_TRUE(link.IsOpen());
    const std::string join = Bytes({0xF7, 0x1E, 0x08, 0x00, 'J', 'O', 'I', 'N'});
    ASSERT_TRUE(game.Send(join));
    EXPECT_EQ(ToHex(ReceiveFrame(link)), ToHex(join));
    game.Close();
}

namespace {

void PlayAcrossALinkBreak(GameEnd& game) {
    LoopbackListener bot;
    LoopbackListener resume;
    ASSERT_TRUE(bot.Listen(kHostBotAddress, kHostBotPort));
    ASSERT_TRUE(resume.Listen(kHostBotAddress, kResumePort));
    std::vector<std::string> chat;

    // The join, through the proxy: it answers the acceptance with its
    // handshake, which the game itself never sends.
    ASSERT_EQ(game.Connect(kHostBotAddress, kHostBotPort), "ok");
    LoopbackPeer link = bot.Accept();
    ASSERT_TRUE(link.IsOpen());
    const std::string join = Bytes({0xF7, 0x1E, 0x08, 0x00, 'J', 'O', 'I', 'N'});
    ASSERT_TRUE(game.Send(join));
    EXPECT_EQ(ToHex(ReceiveFrame(link)), ToHex(join));
    const std::string joinAccepted = Bytes({0xF7, 0x04, 0x07, 0x00, 0x00, 0x00, kPlayerId});
    ASSERT_TRUE(link.SendAll(joinAccepted));
    EXPECT_EQ(ToHex(ReceiveSkippingChat(game, &chat)), ToHex(joinAccepted));
    EXPECT_EQ(ToHex(ReceiveFrame(link)), "6f08080001000000");

    // Resume offered (no empty time slots, so the game sees only what the
    // host bot sends), the game starts and its first time slot arms the
    // protection.
    ASSERT_TRUE(link.SendAll(
        Bytes({0x6F, 0x08, 0x0C, 0x00, kResumePort & 0xFF, kResumePort >> 8, kPlayerId}) +
        UInt32(kResumeKey) + Bytes({0x00})));
    const std::string gameStarted = Bytes({0xF7, 0x0B, 0x04, 0x00});
    const std::string timeSlot = Bytes({0xF7, 0x0C, 0x06, 0x00, 0x64, 0x00});
    ASSERT_TRUE(link.SendAll(gameStarted + timeSlot));
    EXPECT_EQ(ToHex(ReceiveSkippingChat(game, &chat)), ToHex(gameStarted));
    EXPECT_EQ(ToHex(ReceiveSkippingChat(game, &chat)), ToHex(timeSlot));

    // The host bot gets the game's second packet, then the link breaks with
    // the third one unread.
    const std::string action2 = Bytes({0xF7, 0x26, 0x05, 0x00, 0x02});
    const std::string action3 = Bytes({0xF7, 0x26, 0x05, 0x00, 0x03});
    ASSERT_TRUE(game.Send(action2));
    EXPECT_EQ(ToHex(ReceiveSkippingAcks(link)), ToHex(action2));
    ASSERT_TRUE(game.Send(action3));
    link.Reset();

    // The proxy comes back on the resume port with the key and the count of
    // the host bot's three W3GS packets; told that two of the game's packets
    // arrived, it sends the third again.
    LoopbackPeer resumed = resume.Accept(10000);
    ASSERT_TRUE(resumed.IsOpen());
    EXPECT_EQ(ToHex(ReceiveFrame(resumed)),
              ToHex(Bytes({0x6F, 0x16, 0x0D, 0x00, kPlayerId}) + UInt32(kResumeKey) + UInt32(3)));
    ASSERT_TRUE(resumed.SendAll(Bytes({0x6F, 0x16, 0x08, 0x00}) + UInt32(2)));
    EXPECT_EQ(ToHex(ReceiveSkippingAcks(resumed)), ToHex(action3));

    // The game goes on over the new link, both ways.
    ASSERT_TRUE(resumed.SendAll(timeSlot));
    EXPECT_EQ(ToHex(ReceiveSkippingChat(game, &chat)), ToHex(timeSlot));
    const std::string action4 = Bytes({0xF7, 0x26, 0x05, 0x00, 0x04});
    ASSERT_TRUE(game.Send(action4));
    EXPECT_EQ(ToHex(ReceiveSkippingAcks(resumed)), ToHex(action4));
    EXPECT_TRUE(AnyContains(chat, "Reconnected to the game!"));
    game.Close();
}

}  // namespace

void PlayProtectedGameAcrossALinkBreak(GameEnd& game) {
    // Taken before the host bot's own sockets open: with the module in the
    // test's process they count too.
    const std::size_t before = game.OpenHandles();
    ASSERT_NO_FATAL_FAILURE(PlayAcrossALinkBreak(game));
    // The game has left; the relay ends and must close all it opened.
    std::size_t after = 0;
    EXPECT_TRUE(WaitUntil([&] {
        after = game.OpenHandles();
        return after <= before;
    })) << "open handles before "
        << before << ", after " << after;
}
