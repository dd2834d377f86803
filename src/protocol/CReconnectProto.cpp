#include "protocol/CReconnectProto.h"

#include "protocol/MessageIds.h"
#include "protocol/PacketLength.h"

ByteArray CReconnectProto::SEND_RECONNECT_HANDSHAKE(uint32_t value) {
    ByteArray packet{RECONNECT_HEADER, RECONNECT_HANDSHAKE, 0, 0};
    AppendBytes(packet, value, false);
    SetLengthField(packet);
    return packet;
}

ByteArray CReconnectProto::SEND_RECONNECT_RESUME(uint8_t playerId, uint32_t resumeKey,
                                                 uint32_t receivedCount) {
    ByteArray packet{RECONNECT_HEADER, RECONNECT_RESUME, 0, 0};
    packet.push_back(playerId);
    AppendBytes(packet, resumeKey, false);
    AppendBytes(packet, receivedCount, false);
    SetLengthField(packet);
    return packet;
}

ByteArray CReconnectProto::SEND_RECONNECT_ACK(uint32_t receivedCount) {
    ByteArray packet{RECONNECT_HEADER, RECONNECT_ACK, 0, 0};
    AppendBytes(packet, receivedCount, false);
    SetLengthField(packet);
    return packet;
}

bool CReconnectProto::SetLengthField(ByteArray& packet) {
    return WritePacketLength(packet);
}
