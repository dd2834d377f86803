#include "sim-common/GameMessages.h"

#include "protocol/PacketLength.h"

namespace {

constexpr uint8_t kChatFlagLobby = 16;
constexpr uint8_t kChatFlagInGame = 32;
constexpr std::size_t kInGameExtraFlags = 4;

}  // namespace

ByteArray FramePacket(uint8_t header, int id, const ByteArray& payload) {
    ByteArray packet{header, static_cast<uint8_t>(id), 0, 0};
    AppendBytes(packet, payload);
    WritePacketLength(packet);
    return packet;
}

ByteArray BuildJoinRequest(const std::string& playerName) {
    ByteArray payload;
    AppendBytes(payload, 0u, false);  // host counter
    AppendBytes(payload, 0u, false);  // entry key
    payload.push_back(0);
    AppendBytes(payload, UInt16ToBytes(6112, false));  // the game's own listen port
    AppendBytes(payload, 0u, false);                   // peer key
    AppendBytes(payload, playerName, true);
    return FramePacket(W3GS_HEADER, W3GS_REQJOIN, payload);
}

ByteArray BuildJoinAccepted(uint8_t playerId) {
    // A slot count and two slots of nine bytes, the first the joining player's.
    ByteArray slots{2, playerId, 100, 2, 0, 0, 0, 1, 3, 100, 0, 100, 0, 0, 1, 1, 1, 3, 100};
    ByteArray payload = UInt16ToBytes(static_cast<uint16_t>(slots.size()), false);
    AppendBytes(payload, slots);
    payload.push_back(playerId);
    // The player's address as the host bot saw it; nobody reads it here.
    AppendBytes(payload, ByteArray(16, 0));
    return FramePacket(W3GS_HEADER, W3GS_JOIN_ACCEPTED, payload);
}

ByteArray BuildGameStarted() {
    return FramePacket(W3GS_HEADER, W3GS_GAME_STARTED, {});
}

ByteArray BuildTimeSlot(uint16_t interval, uint32_t number) {
    ByteArray payload = UInt16ToBytes(interval, false);
    AppendBytes(payload, number, false);
    return FramePacket(W3GS_HEADER, W3GS_TIME_SLOT, payload);
}

ByteArray BuildAction(uint32_t number) {
    return FramePacket(W3GS_HEADER, W3GS_OUTGOING_ACTION, UInt32ToBytes(number, false));
}

ByteArray BuildLeave(uint32_t reason) {
    return FramePacket(W3GS_HEADER, W3GS_LEAVE, UInt32ToBytes(reason, false));
}

ByteArray BuildSessionEnd(uint32_t lastNumber) {
    return FramePacket(W3GS_HEADER, W3GS_SESSION_END, UInt32ToBytes(lastNumber, false));
}

ByteArray BuildStartLag(const std::vector<uint8_t>& playerIds) {
    ByteArray payload{static_cast<uint8_t>(playerIds.size())};
    for (uint8_t id : playerIds) {
        payload.push_back(id);
        AppendBytes(payload, kLagTime, false);
    }
    return FramePacket(W3GS_HEADER, W3GS_START_LAG, payload);
}

ByteArray BuildStopLag(uint8_t playerId) {
    ByteArray payload{playerId};
    AppendBytes(payload, kLagTime, false);
    return FramePacket(W3GS_HEADER, W3GS_STOP_LAG, payload);
}

bool IsEmptyTimeSlot(const ByteArray& packet) {
    return packet == ByteArray{W3GS_HEADER, W3GS_TIME_SLOT, 6, 0, 0, 0};
}

bool ReadTimeSlotNumber(const ByteArray& packet, uint32_t* number) {
    if (packet.size() != 10 || packet[1] != W3GS_TIME_SLOT ||
        BytesToUInt16(packet, false, 4) == 0) {
        return false;
    }
    *number = BytesToUInt32(packet, false, 6);
    return true;
}

bool ReadWord(const ByteArray& packet, uint32_t* value) {
    if (packet.size() != 8) {
        return false;
    }
    *value = BytesToUInt32(packet, false, 4);
    return true;
}

bool ReadJoinAcceptedPlayerId(const ByteArray& packet, uint8_t* playerId) {
    if (packet.size() < 6) {
        return false;
    }
    const std::size_t slotInfoLength = BytesToUInt16(packet, false, 4);
    if (packet.size() < slotInfoLength + 7) {
        return false;
    }
    *playerId = packet[6 + slotInfoLength];
    return true;
}

bool ReadChatText(const ByteArray& packet, std::string* text) {
    if (packet.size() < 5) {
        return false;
    }
    const std::size_t recipients = packet[4];
    const std::size_t flagOffset = 6 + recipients;
    if (packet.size() <= flagOffset) {
        return false;
    }
    const uint8_t flag = packet[flagOffset];
    if (flag != kChatFlagLobby && flag != kChatFlagInGame) {
        return false;
    }
    const std::size_t textOffset =
        flagOffset + 1 + (flag == kChatFlagInGame ? kInGameExtraFlags : 0);
    // The text runs to a terminating zero, which must be the last byte.
    if (packet.size() < textOffset + 1 || packet.back() != 0) {
        return false;
    }
    text->assign(packet.begin() + static_cast<std::ptrdiff_t>(textOffset), packet.end() - 1);
    return text->find('\0') == std::string::npos;
}
