/*
 * Writes and reads game messages for the test peers. A builder lays out its payload field by field
 * and leaves the header to Frame; a reader takes the finished packet, where the payload begins at
 * byte 4 after the header, the message id and a two-byte length. Readers check the size before
 * they touch a field and report failure by returning false, except ReadTrailingNumber, which
 * returns 0. The layouts on both sides must change together.
 */
#include "sim-common/GameMessages.h"

namespace wire {

namespace {

constexpr std::size_t kInGameExtraFlags = 4;

}  // namespace

// Six bytes in all: the length field says 6 and the interval is 0, with no sequence number after
// it.
const ByteArray kEmptyTimeSlot{kGameHeader, kTimeSlot, 6, 0, 0, 0};

ByteArray BuildJoinRequest(const std::string& playerName) {
    ByteArray payload;
    PutLE32(payload, 0u);  // host counter
    PutLE32(payload, 0u);  // entry key
    payload.push_back(0);
    PutLE16(payload, 6112);  // the game's own listen port
    PutLE32(payload, 0u);    // peer key
    AppendBytes(payload, playerName, true);
    return Frame(kGameHeader, kJoinRequest, payload);
}

ByteArray BuildJoinAccepted(uint8_t playerId) {
    // A slot count and two slots of nine bytes, the first the joining player's.
    ByteArray slots{2, playerId, 100, 2, 0, 0, 0, 1, 3, 100, 0, 100, 0, 0, 1, 1, 1, 3, 100};
    // The table is 1 + 2 * 9 = 19 bytes long. Readers need this length to find the player id
    // behind it.
    ByteArray payload = LE16(static_cast<uint16_t>(slots.size()));
    AppendBytes(payload, slots);
    payload.push_back(playerId);
    // The player's address as the host bot saw it; nobody reads it here.
    AppendBytes(payload, ByteArray(16, 0));
    return Frame(kGameHeader, kJoinAccepted, payload);
}

// Lets a caller choose the table's size, and with it the position of the player id. The filler is
// not a valid slot table.
ByteArray BuildJoinAccepted(uint8_t playerId, uint16_t slotInfoLength) {
    ByteArray payload = LE16(slotInfoLength);
    payload.resize(payload.size() + slotInfoLength, 0x55);
    payload.push_back(playerId);
    // The port stands high byte first, 0x17E0 being 6112, unlike the little-endian fields
    // elsewhere.
    payload.insert(payload.end(), {2, 0, 0x17, 0xE0, 127, 0, 0, 1});
    return Frame(kGameHeader, kJoinAccepted, payload);
}

ByteArray BuildGameStarted() {
    return Frame(kGameHeader, kGameStarted, {});
}

ByteArray BuildPing() {
    return Frame(kGameHeader, kPing, {0, 0, 0, 0});
}

ByteArray BuildTimeSlot(uint16_t interval, uint32_t number) {
    ByteArray payload = LE16(interval);
    PutLE32(payload, number);
    return Frame(kGameHeader, kTimeSlot, payload);
}

ByteArray BuildTimeSlotExtra() {
    return Frame(kGameHeader, kTimeSlotExtra, {1, 2, 3});
}

ByteArray BuildAction(uint32_t number) {
    return Frame(kGameHeader, kOutgoingAction, LE32(number));
}

ByteArray BuildLeave(uint32_t reason) {
    return Frame(kGameHeader, kLeave, LE32(reason));
}

ByteArray BuildSessionEnd(uint32_t lastNumber) {
    return Frame(kGameHeader, kSessionEnd, LE32(lastNumber));
}

ByteArray BuildStartLag(const std::vector<uint8_t>& playerIds, uint32_t lagTime) {
    // The count is a single byte, so the list may hold at most 255 ids.
    ByteArray payload{static_cast<uint8_t>(playerIds.size())};
    for (uint8_t id : playerIds) {
        payload.push_back(id);
        PutLE32(payload, lagTime);
    }
    return Frame(kGameHeader, kStartLag, payload);
}

ByteArray BuildStopLag(uint8_t playerId, uint32_t lagTime) {
    ByteArray payload{playerId};
    PutLE32(payload, lagTime);
    return Frame(kGameHeader, kStopLag, payload);
}

ByteArray BuildChatFromHost(uint8_t fromPlayerId, const ByteArray& recipients, uint8_t flag,
                            const ByteArray& extraFlags, const std::string& text) {
    // This count tells the reader where the sender and the flag are, so it has to match the
    // recipients that follow.
    ByteArray payload{static_cast<uint8_t>(recipients.size())};
    AppendBytes(payload, recipients);
    payload.push_back(fromPlayerId);
    payload.push_back(flag);
    AppendBytes(payload, extraFlags);
    AppendBytes(payload, text, true);
    return Frame(kGameHeader, kChatFromHost, payload);
}

bool IsEmptyTimeSlot(const ByteArray& packet) {
    // Compares every byte, so a numbered slot with interval 0 does not pass as the empty one.
    return packet == kEmptyTimeSlot;
}

bool ReadTimeSlotNumber(const ByteArray& packet, uint32_t* number) {
    // Ten bytes are 4 of header, 2 of interval and 4 of number.
    if (packet.size() != 10 || packet[1] != kTimeSlot || ReadLE16(packet, 4) == 0) {
        return false;
    }
    *number = ReadLE32(packet, 6);
    return true;
}

bool ReadWord(const ByteArray& packet, uint32_t* value) {
    // Checks the size alone; the caller has to know the message type already.
    if (packet.size() != 8) {
        return false;
    }
    *value = ReadLE32(packet, 4);
    return true;
}

uint32_t ReadTrailingNumber(const ByteArray& packet) {
    return packet.size() < 4 ? 0 : ReadLE32(packet, packet.size() - 4);
}

bool ReadJoinAcceptedPlayerId(const ByteArray& packet, uint8_t* playerId) {
    if (packet.size() < 6) {
        return false;
    }
    const std::size_t slotInfoLength = ReadLE16(packet, 4);
    // Beyond the table this needs 4 header bytes, 2 for the length and 1 for the id. A table of 19
    // bytes needs a packet of at least 26, with the id at index 25.
    if (packet.size() < slotInfoLength + 7) {
        return false;
    }
    *playerId = packet[6 + slotInfoLength];
    return true;
}

bool ReadChatText(const ByteArray& packet, std::string* text) {
    if (packet.size() < 5 || packet[0] != kGameHeader || packet[1] != kChatFromHost) {
        return false;
    }
    const std::size_t recipients = packet[4];
    // Byte 4 is the count, the recipients start at 5, and the sender comes right before the flag.
    const std::size_t flagOffset = 6 + recipients;
    if (packet.size() <= flagOffset) {
        return false;
    }
    const uint8_t flag = packet[flagOffset];
    // Other flags are refused because the start of their text is not known here.
    if (flag != kChatFlagLobby && flag != kChatFlagInGame) {
        return false;
    }
    // With two recipients the flag is at 8, so the text starts at 9 in the lobby and at 13 in a
    // game.
    const std::size_t textOffset =
        flagOffset + 1 + (flag == kChatFlagInGame ? kInGameExtraFlags : 0);
    // The text runs to a terminating zero, which must be the last byte.
    if (packet.size() < textOffset + 1 || packet.back() != 0) {
        return false;
    }
    text->assign(packet.begin() + static_cast<std::ptrdiff_t>(textOffset), packet.end() - 1);
    // A zero inside the text makes the packet malformed. By then text has been overwritten, so
    // callers must not use it after false.
    return text->find('\0') == std::string::npos;
}

}  // namespace wire
