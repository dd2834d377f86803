/*
 * Builds and parses the reconnect messages, with the same frame as the game's packets but its own
 * header. Builders append little-endian fields and write the size last; readers demand an exact
 * length and leave the check of header and id to the caller.
 */
#include "protocol/CReconnectProto.h"

#include "protocol/MessageIds.h"
#include "protocol/PacketLength.h"

namespace {

// The two zeros are the size field, which WritePacketLength fills once the fields are in place.
ByteArray Start(int id) {
    return ByteArray{RECONNECT_HEADER, static_cast<uint8_t>(id), 0, 0};
}

// The frame and one 32-bit word: resume answer, acknowledgement, reject.
std::optional<uint32_t> ReadWord(const ByteArray& packet) {
    // Four bytes of frame and four of value; the word starts at byte 4.
    if (packet.size() != 8) {
        return std::nullopt;
    }
    return BytesToUInt32(packet, false, 4);
}

}  // namespace

ByteArray CReconnectProto::SEND_RECONNECT_HANDSHAKE(uint32_t value) {
    ByteArray packet = Start(RECONNECT_HANDSHAKE);
    AppendBytes(packet, value, false);
    WritePacketLength(packet);
    return packet;
}

ByteArray CReconnectProto::SEND_RECONNECT_RESUME(uint8_t playerId, uint32_t resumeKey,
                                                 uint32_t receivedCount) {
    // Always 13 bytes: frame 4, player id 1, key 4, count 4.
    ByteArray packet = Start(RECONNECT_RESUME);
    packet.push_back(playerId);
    AppendBytes(packet, resumeKey, false);
    AppendBytes(packet, receivedCount, false);
    WritePacketLength(packet);
    return packet;
}

ByteArray CReconnectProto::SEND_RECONNECT_ACK(uint32_t receivedCount) {
    ByteArray packet = Start(RECONNECT_ACK);
    AppendBytes(packet, receivedCount, false);
    WritePacketLength(packet);
    return packet;
}

std::optional<HandshakeAnswer> CReconnectProto::ReadHandshakeAnswer(const ByteArray& packet) {
    if (packet.size() != 12) {
        return std::nullopt;
    }
    // Port at bytes 4 and 5, player id at 6, key at 7 to 10, slot limit at 11: 12 bytes with the
    // frame.
    return HandshakeAnswer{BytesToUInt16(packet, false, 4), packet[6],
                           BytesToUInt32(packet, false, 7), packet[11]};
}

std::optional<uint32_t> CReconnectProto::ReadReceivedCount(const ByteArray& packet) {
    return ReadWord(packet);
}

// Has the same layout as a received count, so only the message id tells the two apart.
std::optional<uint32_t> CReconnectProto::ReadRejectReason(const ByteArray& packet) {
    return ReadWord(packet);
}
