#include "sim-common/GameMessages.h"

namespace {

constexpr uint8_t kChatFlagLobby = 16;
constexpr uint8_t kChatFlagInGame = 32;
constexpr std::size_t kInGameExtraFlags = 4;

}  // namespace

ByteArray FramePacket(uint8_t header, int id, const ByteArray& payload) {
    return wire::Frame(header, static_cast<uint8_t>(id), payload);
}

ByteArray BuildJoinRequest(const std::string& playerName) {
    ByteArray payload;
    wire::PutLE32(payload, 0u);  // host counter
    wire::PutLE32(payload, 0u);  // entry key
    payload.push_back(0);
    wire::PutLE16(payload, 6112);  // the game's own listen port
    wire::PutLE32(payload, 0u);    // peer key
    AppendBytes(payload, playerName, true);
    return FramePacket(W3GS_HEADER, W3GS_REQJOIN, payload);
}

ByteArray BuildJoinAccepted(uint8_t playerId) {
    // A slot count and two slots of nine bytes, the first the joining player's.
    ByteArray slots{2, playerId, 100, 2, 0, 0, 0, 1, 3, 100, 0, 100, 0, 0, 1, 1, 1, 3, 100};
    ByteArray payload = wire::LE16(static_cast<uint16_t>(slots.size()));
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
    ByteArray payload = wire::LE16(interval);
    wire::PutLE32(payload, number);
    return FramePacket(W3GS_HEADER, W3GS_TIME_SLOT, payload);
}

ByteArray BuildAction(uint32_t number) {
    return FramePacket(W3GS_HEADER, W3GS_OUTGOING_ACTION, wire::LE32(number));
}

ByteArray BuildLeave(uint32_t reason) {
    return FramePacket(W3GS_HEADER, W3GS_LEAVE, wire::LE32(reason));
}

ByteArray BuildSessionEnd(uint32_t lastNumber) {
    return FramePacket(W3GS_HEADER, W3GS_SESSION_END, wire::LE32(lastNumber));
}

ByteArray BuildStartLag(const std::vector<uint8_t>& playerIds) {
    ByteArray payload{static_cast<uint8_t>(playerIds.size())};
    for (uint8_t id : playerIds) {
        payload.push_back(id);
        wire::PutLE32(payload, kLagTime);
    }
    return FramePacket(W3GS_HEADER, W3GS_START_LAG, payload);
}

ByteArray BuildStopLag(uint8_t playerId) {
    ByteArray payload{playerId};
    wire::PutLE32(payload, kLagTime);
    return FramePacket(W3GS_HEADER, W3GS_STOP_LAG, payload);
}

bool IsEmptyTimeSlot(const ByteArray& packet) {
    return packet == ByteArray{W3GS_HEADER, W3GS_TIME_SLOT, 6, 0, 0, 0};
}

bool ReadTimeSlotNumber(const ByteArray& packet, uint32_t* number) {
    if (packet.size() != 10 || packet[1] != W3GS_TIME_SLOT || wire::ReadLE16(packet, 4) == 0) {
        return false;
    }
    *number = wire::ReadLE32(packet, 6);
    return true;
}

bool ReadWord(const ByteArray& packet, uint32_t* value) {
    if (packet.size() != 8) {
        return false;
    }
    *value = wire::ReadLE32(packet, 4);
    return true;
}

bool ReadJoinAcceptedPlayerId(const ByteArray& packet, uint8_t* playerId) {
    if (packet.size() < 6) {
        return false;
    }
    const std::size_t slotInfoLength = wire::ReadLE16(packet, 4);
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
