/*
 * Writes and reads the messages of the reconnect protocol for both roles, the host bot's and the
 * proxy's. As with the game messages, a builder fills the payload and Frame adds the header, so
 * readers find the first field at byte 4. A reader compares the exact size first and leaves its
 * output untouched when it refuses a packet.
 */
#include "sim-common/ReconnectMessages.h"

namespace wire {

ByteArray BuildHandshakeAnswer(uint16_t resumePort, uint8_t playerId, uint32_t resumeKey,
                               uint8_t emptySlotLimit) {
    // The payload is 2 + 1 + 4 + 1 = 8 bytes, which makes a packet of 12.
    ByteArray payload = LE16(resumePort);
    payload.push_back(playerId);
    PutLE32(payload, resumeKey);
    payload.push_back(emptySlotLimit);
    return Frame(kReconnectHeader, kHandshake, payload);
}

ByteArray BuildResumeAnswer(uint32_t receivedCount) {
    return Frame(kReconnectHeader, kResume, LE32(receivedCount));
}

ByteArray BuildAck(uint32_t receivedCount) {
    return Frame(kReconnectHeader, kAck, LE32(receivedCount));
}

ByteArray BuildReject(uint32_t reason) {
    return Frame(kReconnectHeader, kReject, LE32(reason));
}

ByteArray BuildAlert() {
    return Frame(kReconnectHeader, kAlert, {});
}

ByteArray BuildHandshakeRequest() {
    return Frame(kReconnectHeader, kHandshake, LE32(1));
}

ByteArray BuildResumeRequest(const ResumeRequest& request) {
    ByteArray payload{request.playerId};
    PutLE32(payload, request.resumeKey);
    PutLE32(payload, request.receivedCount);
    return Frame(kReconnectHeader, kResume, payload);
}

bool IsHandshakeRequest(const ByteArray& packet) {
    // The answer shares this message id, so size and value tell the request apart from it.
    return packet.size() == 8 && packet[0] == kReconnectHeader && packet[1] == kHandshake &&
           ReadLE32(packet, 4) == 1;
}

bool ReadResumeRequest(const ByteArray& packet, ResumeRequest* request) {
    // Thirteen bytes are 4 of header, 1 of player id and two numbers of 4.
    if (packet.size() != 13 || packet[0] != kReconnectHeader || packet[1] != kResume) {
        return false;
    }
    request->playerId = packet[4];
    request->resumeKey = ReadLE32(packet, 5);
    request->receivedCount = ReadLE32(packet, 9);
    return true;
}

bool ReadReceivedCount(const ByteArray& packet, uint32_t* count) {
    // The message id is not checked, since two kinds are read here; the caller tells them apart.
    if (packet.size() != 8 || packet[0] != kReconnectHeader) {
        return false;
    }
    *count = ReadLE32(packet, 4);
    return true;
}

bool ReadRejectReason(const ByteArray& packet, uint32_t* reason) {
    if (packet.size() != 8 || packet[0] != kReconnectHeader || packet[1] != kReject) {
        return false;
    }
    *reason = ReadLE32(packet, 4);
    return true;
}

}  // namespace wire
