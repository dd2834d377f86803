#include "core/RelayHarness.h"

#include <gtest/gtest.h>

#include "core/CGameRelay.h"
#include "net/CTCPServer.h"
#include "protocol/MessageIds.h"
#include "protocol/PacketFramer.h"
#include "protocol/PacketLength.h"

const ByteArray kEmptyTimeSlot{0xF7, 0x0C, 0x06, 0x00, 0x00, 0x00};

void PacketPeer::Send(const ByteArray& packet) {
    SendRaw(std::string(packet.begin(), packet.end()));
}

void PacketPeer::SendRaw(const std::string& bytes) {
    ASSERT_TRUE(peer.SendAll(bytes));
}

void PacketPeer::Collect() {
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
        if (received == 0 || platform::LastSocketError() != platform::kErrorWouldBlock) {
            closed = true;
        }
        break;
    }
    CutPackets(buffer, true,
               [this](uint8_t, int32_t, const ByteArray& bytes) { pending.push_back(bytes); });
}

RelayHarness::RelayHarness(AlertServices* alerts) {
    EXPECT_TRUE(botListener.Listen("127.0.0.2"));
    EXPECT_TRUE(resumeListener.Listen("127.0.0.2"));
    ProxySettings settings;
    settings.listenPort = 0;
    settings.hostBotAddresses = {platform::ParseIPv4("127.0.0.2")};
    settings.moduleDirectory = directory.WithSeparator();
    settings.alertServices = alerts;
    host = std::make_unique<CProxyHost>(nullptr, settings);
    EXPECT_TRUE(host->IsListening());
    listenPort = platform::NetworkToHost16(host->GetListenServer()->GetSocketAddress()->port);
}

RelayHarness::~RelayHarness() {
    host.reset();
    gProxyHost.store(nullptr);
}

void RelayHarness::Step() {
    host->Update(1000);
    game.Collect();
    bot.Collect();
}

void RelayHarness::ConnectGame() {
    host->SetRemoteServer("127.0.0.2");
    host->SetRemotePort(botListener.Port());
    LoopbackPeer socket;
    ASSERT_TRUE(socket.ConnectTo("127.0.0.1", listenPort));
    game = PacketPeer(std::move(socket));
    ASSERT_TRUE(StepUntil([&] { return host->GetRelay() != nullptr; }));
    LoopbackPeer botSide = botListener.Accept();
    ASSERT_TRUE(botSide.IsOpen());
    bot = PacketPeer(std::move(botSide));
    ASSERT_TRUE(StepUntil([&] { return LogHas("Connected to remote server"); }));
}

LoopbackPeer RelayHarness::ConnectExtraGame() {
    LoopbackPeer socket;
    EXPECT_TRUE(socket.ConnectTo("127.0.0.1", listenPort));
    return socket;
}

void RelayHarness::ArmProtection(uint8_t emptySlotLimit) {
    bot.Send(botmsg::JoinAccepted(3));
    ASSERT_EQ(NextBotPacket(), (ByteArray{0x6F, 0x08, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00}));
    bot.Send(botmsg::HandshakeAnswer(resumeListener.Port(), 7, resumeKey, emptySlotLimit));
    bot.Send(botmsg::GameStarted());
    bot.Send(botmsg::TimeSlot(1));
    ASSERT_TRUE(StepUntil([&] {
        for (const ByteArray& packet : game.Pending()) {
            if (packet.size() == 10 && packet[1] == W3GS_TIME_SLOT) {
                return true;
            }
        }
        return false;
    }));
    // The first acknowledgement leaves as soon as protection is armed.
    // It counts the join, the start and the slot.
    ASSERT_EQ(NextBotPacket(), botmsg::Ack(3));
    DrainPackets();
}

void RelayHarness::AdvanceSeconds(uint32_t seconds, uint32_t pingEvery) {
    for (uint32_t i = 1; i <= seconds; ++i) {
        clock.AdvanceSeconds(1);
        if (pingEvery != 0 && i % pingEvery == 0) {
            bot.Send(botmsg::Ping());
            const std::size_t before = game.Pending().size();
            StepUntil([&] { return game.Pending().size() > before; });
        }
        Step();
    }
}

ByteArray RelayHarness::NextBotPacket(uint32_t timeoutMs) {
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
                resumed = resumeListener.Accept(1);
                return resumed.IsOpen();
            },
            timeoutMs)) {
        return ByteArray();
    }
    bot = PacketPeer(std::move(resumed));
    return NextBotPacket(timeoutMs);
}

void RelayHarness::DrainPackets() {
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
        if (line == message) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> RelayHarness::ChatTexts(const std::vector<ByteArray>& packets) {
    std::vector<std::string> texts;
    for (const ByteArray& p : packets) {
        if (p.size() < 9 || p[0] != 0xF7 || p[1] != W3GS_CHAT_FROM_HOST) {
            continue;
        }
        const std::size_t recipients = p[4];
        const uint8_t flag = p[6 + recipients];
        const std::size_t textStart = 7 + recipients + (flag == 32 ? 4 : 0);
        texts.emplace_back(p.begin() + textStart, p.end() - 1);
    }
    return texts;
}

namespace botmsg {
namespace {

ByteArray Framed(uint8_t header, uint8_t id, const ByteArray& payload) {
    ByteArray packet{header, id, 0, 0};
    AppendBytes(packet, payload);
    WritePacketLength(packet);
    return packet;
}

}  // namespace

ByteArray JoinAccepted(uint8_t playerId, uint16_t slotInfoLength) {
    ByteArray payload = UInt16ToBytes(slotInfoLength, false);
    payload.resize(payload.size() + slotInfoLength, 0x55);
    payload.push_back(playerId);
    AppendBytes(payload, ByteArray{2, 0, 0x17, 0xE0, 127, 0, 0, 1});
    return Framed(W3GS_HEADER, W3GS_JOIN_ACCEPTED, payload);
}

ByteArray GameStarted() {
    return Framed(W3GS_HEADER, W3GS_GAME_STARTED, {});
}

ByteArray Ping() {
    return Framed(W3GS_HEADER, 0x01, {0, 0, 0, 0});
}

ByteArray TimeSlot(uint32_t number) {
    ByteArray payload = UInt16ToBytes(100, false);
    AppendBytes(payload, number, false);
    return Framed(W3GS_HEADER, W3GS_TIME_SLOT, payload);
}

ByteArray TimeSlotExtra() {
    return Framed(W3GS_HEADER, W3GS_TIME_SLOT_EXTRA, {1, 2, 3});
}

ByteArray StartLag(std::initializer_list<uint8_t> players) {
    ByteArray payload{static_cast<uint8_t>(players.size())};
    for (uint8_t player : players) {
        payload.push_back(player);
        AppendBytes(payload, uint32_t{1234}, false);
    }
    return Framed(W3GS_HEADER, W3GS_START_LAG, payload);
}

ByteArray StopLag(uint8_t player) {
    ByteArray payload{player};
    AppendBytes(payload, uint32_t{1234}, false);
    return Framed(W3GS_HEADER, W3GS_STOP_LAG, payload);
}

ByteArray HandshakeAnswer(uint16_t resumePort, uint8_t playerId, uint32_t key, uint8_t limit) {
    ByteArray payload = UInt16ToBytes(resumePort, false);
    payload.push_back(playerId);
    AppendBytes(payload, key, false);
    payload.push_back(limit);
    return Framed(RECONNECT_HEADER, RECONNECT_HANDSHAKE, payload);
}

ByteArray ResumeAnswer(uint32_t receivedCount) {
    return Framed(RECONNECT_HEADER, RECONNECT_RESUME, UInt32ToBytes(receivedCount, false));
}

ByteArray Ack(uint32_t receivedCount) {
    return Framed(RECONNECT_HEADER, RECONNECT_ACK, UInt32ToBytes(receivedCount, false));
}

ByteArray Alert() {
    return Framed(RECONNECT_HEADER, RECONNECT_ALERT, {});
}

ByteArray Reject(uint32_t reason) {
    return Framed(RECONNECT_HEADER, RECONNECT_REJECT, UInt32ToBytes(reason, false));
}

ByteArray GameAction(uint32_t number) {
    return Framed(W3GS_HEADER, 0x26, UInt32ToBytes(number, false));
}

ByteArray Leave(uint32_t reason) {
    return Framed(W3GS_HEADER, W3GS_LEAVE, UInt32ToBytes(reason, false));
}

}  // namespace botmsg

uint32_t PacketNumber(const ByteArray& packet) {
    return packet.size() < 4 ? 0 : BytesToUInt32(packet, false, uint32_t(packet.size() - 4));
}
