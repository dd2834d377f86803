#include "core/RelayHarness.h"

#include <gtest/gtest.h>

#include "core/CGameRelay.h"
#include "net/CTCPServer.h"
#include "sim-common/ReferenceWire.h"
#include "support/RedirectedConnect.h"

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
    wire::Cut cut = wire::TakeFrames(buffer, true);
    EXPECT_FALSE(cut.badFrame) << "a bad frame reached a peer of the proxy";
    for (ByteArray& packet : cut.packets) {
        pending.push_back(std::move(packet));
    }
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
    LoopbackPeer socket;
    ASSERT_TRUE(ConnectRedirected(*host, socket, "127.0.0.2", botListener.Port()));
    game = PacketPeer(std::move(socket));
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
    bot.Send(botmsg::JoinAccepted(3));
    ASSERT_EQ(NextBotPacket(), (ByteArray{0x6F, 0x08, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00}));
    bot.Send(botmsg::HandshakeAnswer(resumeListener.Port(), 7, resumeKey, emptySlotLimit));
    bot.Send(botmsg::GameStarted());
    bot.Send(botmsg::TimeSlot(1));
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
        if (p.size() < 9 || p[0] != 0xF7 || p[1] != wire::kChatFromHost) {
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

ByteArray JoinAccepted(uint8_t playerId, uint16_t slotInfoLength) {
    ByteArray payload;
    wire::PutLE16(payload, slotInfoLength);
    payload.resize(payload.size() + slotInfoLength, 0x55);
    payload.push_back(playerId);
    payload.insert(payload.end(), {2, 0, 0x17, 0xE0, 127, 0, 0, 1});
    return wire::Frame(wire::kGameHeader, wire::kJoinAccepted, payload);
}

ByteArray GameStarted() {
    return wire::Frame(wire::kGameHeader, wire::kGameStarted, {});
}

ByteArray Ping() {
    return wire::Frame(wire::kGameHeader, wire::kPing, {0, 0, 0, 0});
}

ByteArray TimeSlot(uint32_t number) {
    ByteArray payload;
    wire::PutLE16(payload, 100);
    wire::PutLE32(payload, number);
    return wire::Frame(wire::kGameHeader, wire::kTimeSlot, payload);
}

ByteArray TimeSlotExtra() {
    return wire::Frame(wire::kGameHeader, wire::kTimeSlotExtra, {1, 2, 3});
}

ByteArray StartLag(std::initializer_list<uint8_t> players) {
    ByteArray payload{static_cast<uint8_t>(players.size())};
    for (uint8_t player : players) {
        payload.push_back(player);
        wire::PutLE32(payload, 1234);
    }
    return wire::Frame(wire::kGameHeader, wire::kStartLag, payload);
}

ByteArray StopLag(uint8_t player) {
    ByteArray payload{player};
    wire::PutLE32(payload, 1234);
    return wire::Frame(wire::kGameHeader, wire::kStopLag, payload);
}

ByteArray HandshakeAnswer(uint16_t resumePort, uint8_t playerId, uint32_t key, uint8_t limit) {
    ByteArray payload;
    wire::PutLE16(payload, resumePort);
    payload.push_back(playerId);
    wire::PutLE32(payload, key);
    payload.push_back(limit);
    return wire::Frame(wire::kReconnectHeader, wire::kHandshake, payload);
}

ByteArray ResumeAnswer(uint32_t receivedCount) {
    return wire::Frame(wire::kReconnectHeader, wire::kResume, wire::LE32(receivedCount));
}

ByteArray Ack(uint32_t receivedCount) {
    return wire::Frame(wire::kReconnectHeader, wire::kAck, wire::LE32(receivedCount));
}

ByteArray Alert() {
    return wire::Frame(wire::kReconnectHeader, wire::kAlert, {});
}

ByteArray Reject(uint32_t reason) {
    return wire::Frame(wire::kReconnectHeader, wire::kReject, wire::LE32(reason));
}

ByteArray GameAction(uint32_t number) {
    return wire::Frame(wire::kGameHeader, wire::kOutgoingAction, wire::LE32(number));
}

ByteArray Leave(uint32_t reason) {
    return wire::Frame(wire::kGameHeader, wire::kLeave, wire::LE32(reason));
}

}  // namespace botmsg

uint32_t PacketNumber(const ByteArray& packet) {
    return packet.size() < 4 ? 0 : wire::ReadLE32(packet, packet.size() - 4);
}
