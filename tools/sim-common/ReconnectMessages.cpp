#include "sim-common/ReconnectMessages.h"

#include "sim-common/GameMessages.h"

ByteArray BuildHandshakeAnswer(uint16_t resumePort, uint8_t playerId, uint32_t resumeKey,
                               uint8_t emptySlotLimit) {
    ByteArray payload = UInt16ToBytes(resumePort, false);
    payload.push_back(playerId);
    AppendBytes(payload, resumeKey, false);
    payload.push_back(emptySlotLimit);
    return FramePacket(RECONNECT_HEADER, RECONNECT_HANDSHAKE, payload);
}

ByteArray BuildResumeAnswer(uint32_t receivedCount) {
    return FramePacket(RECONNECT_HEADER, RECONNECT_RESUME, UInt32ToBytes(receivedCount, false));
}

ByteArray BuildAck(uint32_t receivedCount) {
    return FramePacket(RECONNECT_HEADER, RECONNECT_ACK, UInt32ToBytes(receivedCount, false));
}

ByteArray BuildReject(uint32_t reason) {
    return FramePacket(RECONNECT_HEADER, RECONNECT_REJECT, UInt32ToBytes(reason, false));
}

ByteArray BuildAlert() {
    return FramePacket(RECONNECT_HEADER, RECONNECT_ALERT, {});
}

bool IsHandshakeRequest(const ByteArray& packet) {
    return packet.size() == 8 && packet[0] == RECONNECT_HEADER &&
           packet[1] == RECONNECT_HANDSHAKE && BytesToUInt32(packet, false, 4) == 1;
}

bool ReadResumeRequest(const ByteArray& packet, ResumeRequest* request) {
    if (packet.size() != 13 || packet[0] != RECONNECT_HEADER || packet[1] != RECONNECT_RESUME) {
        return false;
    }
    request->playerId = packet[4];
    request->resumeKey = BytesToUInt32(packet, false, 5);
    request->receivedCount = BytesToUInt32(packet, false, 9);
    return true;
}

bool ReadReceivedCount(const ByteArray& packet, uint32_t* count) {
    if (packet.size() != 8 || packet[0] != RECONNECT_HEADER) {
        return false;
    }
    *count = BytesToUInt32(packet, false, 4);
    return true;
}
