/*
 * Runs a proxy host and its two peers on one thread, so traffic moves only while a step runs. A
 * step updates the host, then has the game and the bot read their sockets into queues of whole
 * packets; the waiting helpers step until a condition holds and take packets from the front. A
 * session is built in order: connecting the game also yields the bot's socket, arming plays the
 * bot's opening over it, and a later resume connection replaces the bot. Log checks read the log
 * file afresh on each call.
 */
#include "core/RelayHarness.h"

#include <gtest/gtest.h>

#include "core/CGameRelay.h"
#include "net/CTCPServer.h"
#include "sim-common/ArmingOpening.h"
#include "sim-common/GameMessages.h"
#include "sim-common/ReconnectMessages.h"
#include "sim-common/ReferenceWire.h"
#include "support/RedirectedConnect.h"

void PacketPeer::Send(const ByteArray& packet) {
    SendRaw(std::string(packet.begin(), packet.end()));
}

void PacketPeer::SendRaw(const std::string& bytes) {
    // A fatal assertion only leaves this function; a caller that must stop as well has to check
    // for the failure itself.
    ASSERT_TRUE(peer.SendAll(bytes));
}

void PacketPeer::Collect() {
    // Once closed, the socket is not read again, but packets already cut stay in the queue for the
    // test to take.
    if (!peer.IsOpen() || closed) {
        return;
    }
    while (true) {
        char chunk[8192];
        const int received = platform::Receive(peer.Handle(), chunk, sizeof chunk);
        if (received > 0) {
            buffer.append(chunk, static_cast<std::size_t>(received));
            continue;
        }
        // Zero bytes mean the other end closed, and would-block means nothing more has arrived
        // yet. Other errors, such as a reset, count as closed too. Bytes read before the close are
        // still cut into packets below.
        if (received == 0 || platform::LastSocketError() != platform::kErrorWouldBlock) {
            closed = true;
        }
        break;
    }
    wire::Cut cut = wire::TakeFrames(buffer, true);
    EXPECT_FALSE(cut.badFrame) << "a bad frame reached a peer of the proxy";
    for (ByteArray& packet : cut.packets) {
        pending.push_back(std::move(packet));
    }
}

// Uses EXPECT because gtest's ASSERT macros return from the function, which a constructor does not
// allow.
RelayHarness::RelayHarness(AlertServices* alerts) {
    EXPECT_TRUE(botListener.Listen("127.0.0.2"));
    EXPECT_TRUE(resumeListener.Listen("127.0.0.2"));
    ProxySettings settings;
    // Port 0 lets the system pick a free port; the one it picked is read back below, converted
    // from network byte order.
    settings.listenPort = 0;
    settings.hostBotAddresses = {platform::ParseIPv4("127.0.0.2")};
    settings.moduleDirectory = directory.WithSeparator();
    settings.alertServices = alerts;
    host = std::make_unique<CProxyHost>(nullptr, settings);
    EXPECT_TRUE(host->IsListening());
    listenPort = platform::NetworkToHost16(host->GetListenServer()->GetSocketAddress()->port);
}

RelayHarness::~RelayHarness() {
    // Destroys the host while the listeners and both peers still exist; as a plain member it would
    // outlive the two peers. The global pointer is then cleared so it cannot refer to the dead
    // host.
    host.reset();
    gProxyHost.store(nullptr);
}

void RelayHarness::Step() {
    // The host goes first, so what it sends in this update can be collected in the same step.
    host->Update(1000);
    game.Collect();
    bot.Collect();
}

void RelayHarness::ConnectGame() {
    LoopbackPeer socket;
    ASSERT_TRUE(ConnectRedirected(*host, socket, "127.0.0.2", botListener.Port()));
    game = PacketPeer(std::move(socket));
    // The relay must exist before the accept, since its own connect is what the bot's listener
    // receives. The log line then shows that the relay has noticed the connection.
    ASSERT_TRUE(StepUntil([&] { return host->GetRelay() != nullptr; }));
    LoopbackPeer botSide = botListener.Accept();
    ASSERT_TRUE(botSide.IsOpen());
    bot = PacketPeer(std::move(botSide));
    ASSERT_TRUE(StepUntil([&] { return LogHas("Connected to remote server"); }));
}

LoopbackPeer RelayHarness::ConnectExtraGame() {
    LoopbackPeer socket;
    EXPECT_TRUE(ConnectRedirected(*host, socket, "127.0.0.2", botListener.Port()));
    return socket;
}

void RelayHarness::ArmProtection(uint8_t emptySlotLimit) {
    wire::ArmingOpening opening;
    opening.resumePort = resumeListener.Port();
    opening.resumeKey = resumeKey;
    opening.emptySlotLimit = emptySlotLimit;
    opening.firstTimeSlot = wire::BuildTimeSlot(100, 1);
    const std::vector<ByteArray> packets = wire::BuildArmingOpening(opening);
    // The first packet goes alone, because the proxy's answer to it is checked before the rest
    // follows.
    bot.Send(packets.front());
    ASSERT_EQ(NextBotPacket(), (ByteArray{0x6F, 0x08, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00}));
    for (std::size_t i = 1; i < packets.size(); ++i) {
        bot.Send(packets[i]);
    }
    // The slot reaching the game shows that the relay has worked through the opening.
    ASSERT_TRUE(StepUntil([&] {
        for (const ByteArray& packet : game.Pending()) {
            if (packet.size() == 10 && packet[1] == wire::kTimeSlot) {
                return true;
            }
        }
        return false;
    }));
    // The first acknowledgement leaves as soon as protection is armed.
    // It counts the join, the start and the slot.
    ASSERT_EQ(NextBotPacket(), wire::BuildAck(3));
    DrainPackets();
}

void RelayHarness::AdvanceSeconds(uint32_t seconds, uint32_t pingEvery) {
    for (uint32_t i = 1; i <= seconds; ++i) {
        // Moves one second at a time so that the host gets an update at each second instead of one
        // jump. With pingEvery 4, ten seconds bring pings at 4 and 8.
        clock.AdvanceSeconds(1);
        if (pingEvery != 0 && i % pingEvery == 0) {
            bot.Send(wire::BuildPing());
            const std::size_t before = game.Pending().size();
            StepUntil([&] { return game.Pending().size() > before; });
        }
        Step();
    }
}

ByteArray RelayHarness::NextBotPacket(uint32_t timeoutMs) {
    // A timeout returns an empty packet without recording a failure, so the caller has to check. A
    // packet already queued is returned without stepping.
    if (!StepUntil([&] { return !bot.Pending().empty(); }, timeoutMs)) {
        return ByteArray();
    }
    const ByteArray packet = bot.Pending().front();
    bot.Pending().erase(bot.Pending().begin());
    return packet;
}

ByteArray RelayHarness::NextGamePacket(uint32_t timeoutMs) {
    if (!StepUntil([&] { return !game.Pending().empty(); }, timeoutMs)) {
        return ByteArray();
    }
    const ByteArray packet = game.Pending().front();
    game.Pending().erase(game.Pending().begin());
    return packet;
}

ByteArray RelayHarness::AcceptResume(uint32_t timeoutMs) {
    LoopbackPeer resumed;
    if (!StepUntil(
            [&] {
                // Waits only briefly, so that the host keeps being stepped between tries and can
                // open the connection.
                resumed = resumeListener.Accept(1);
                return resumed.IsOpen();
            },
            timeoutMs)) {
        return ByteArray();
    }
    // The old bot peer goes here with its unread packets and closed flag, even if the new
    // connection then delivers no packet and the result is empty.
    bot = PacketPeer(std::move(resumed));
    return NextBotPacket(timeoutMs);
}

void RelayHarness::DrainPackets() {
    // Steps first so that packets already waiting in the sockets are dropped as well.
    Step();
    game.Pending().clear();
    bot.Pending().clear();
}

std::vector<std::string> RelayHarness::LogMessages() const {
    const std::string content = directory.ReadFile("Reconnect.log");
    std::vector<std::string> messages;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find("\r\n", start);
        // A last line without its line end is left out, as it is not complete.
        if (end == std::string::npos) {
            break;
        }
        // "[Www Mmm DD hh:mm:ss YYYY] " is 27 characters.
        messages.push_back(content.substr(start + 27, end - start - 27));
        start = end + 2;
    }
    return messages;
}

bool RelayHarness::LogHas(const std::string& message) const {
    for (const std::string& line : LogMessages()) {
        // Compares the whole message: a part of a line does not match.
        if (line == message) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> RelayHarness::ChatTexts(const std::vector<ByteArray>& packets) {
    std::vector<std::string> texts;
    for (const ByteArray& packet : packets) {
        if (packet.size() < 2 || packet[0] != wire::kGameHeader ||
            packet[1] != wire::kChatFromHost) {
            continue;
        }
        std::string text;
        texts.push_back(wire::ReadChatText(packet, &text) ? text : "(malformed chat)");
    }
    return texts;
}
