#include "sim-common/ReconnectMessages.h"

#include "sim-common/GameMessages.h"

ByteArray BuildHandshakeAnswer(uint16_t resumePort, uint8_t playerId, uint32_t resumeKey,
                               uint8_t emptySlotLimit) {
    ByteArray payload = wire::LE16(resumePort);
    payload.push_back(playerId);
    wire::PutLE32(payload, resumeKey);
    payload.push_back(emptySlotLimit);
    return FramePacket(RECONNECT_HEADER, RECONNECT_HANDSHAKE, payload);
}

ByteArray BuildResumeAnswer(uint32_t receivedCount) {
    return FramePacket(RECONNECT_HEADER, RECONNECT_RESUME, wire::LE32(receivedCount));
}

ByteArray BuildAck(uint32_t receivedCount) {
    return FramePacket(RECONNECT_HEADER, RECONNECT_ACK, wire::LE32(receivedCount));
}

ByteArray BuildReject(uint32_t reason) {
    return FramePacket(RECONNECT_HEADER, RECONNECT_REJECT, wire::LE32(reason));
}

ByteArray BuildAlert() {
    return FramePacket(RECONNECT_HEADER, RECONNECT_ALERT, {});
}

bool IsHandshakeRequest(const ByteArray& packet) {
    return packet.size() == 8 && packet[0] == RECONNECT_HEADER &&
           packet[1] == RECONNECT_HANDSHAKE && wire::ReadLE32(packet, 4) == 1;
}

bool ReadResumeRequest(const ByteArray& packet, ResumeRequest* request) {
    if (packet.size() != 13 || packet[0] != RECONNECT_HEADER || packet[1] != RECONNECT_RESUME) {
        return false;
    }
    request->playerId = packet[4];
    request->resumeKey = wire::ReadLE32(packet, 5);
    request->receivedCount = wire::ReadLE32(packet, 9);
    return true;
}

bool ReadReceivedCount(const ByteArray& packet, uint32_t* count) {
    if (packet.size() != 8 || packet[0] != RECONNECT_HEADER) {
        return false;
    }
    *count = wire::ReadLE32(packet, 4);
    return true;
}
