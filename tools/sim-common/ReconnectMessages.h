// The host bot's side of the reconnect protocol (header 0x6F): the answers
// it writes and the proxy's requests it reads. The proxy's own messages are
// built by CReconnectProto.
#pragma once

#include <cstdint>

#include "sim-common/ReferenceWire.h"
#include "util/ByteArray.h"

constexpr uint8_t RECONNECT_HEADER = wire::kReconnectHeader;
constexpr int RECONNECT_ALERT = wire::kAlert;
constexpr int RECONNECT_HANDSHAKE = wire::kHandshake;
constexpr int RECONNECT_RESUME = wire::kResume;
constexpr int RECONNECT_ACK = wire::kAck;
constexpr int RECONNECT_REJECT = wire::kReject;

constexpr uint32_t kRejectInvalidData = 1;
constexpr uint32_t kRejectUnknownPlayer = 2;

struct ResumeRequest {
    uint8_t playerId = 0;
    uint32_t resumeKey = 0;
    uint32_t receivedCount = 0;
};

ByteArray BuildHandshakeAnswer(uint16_t resumePort, uint8_t playerId, uint32_t resumeKey,
                               uint8_t emptySlotLimit);
ByteArray BuildResumeAnswer(uint32_t receivedCount);
ByteArray BuildAck(uint32_t receivedCount);
ByteArray BuildReject(uint32_t reason);
ByteArray BuildAlert();

// The proxy's handshake request: 8 bytes, value 1.
bool IsHandshakeRequest(const ByteArray& packet);
bool ReadResumeRequest(const ByteArray& packet, ResumeRequest* request);
// RECONNECT_ACK and the resume answer share one layout: 8 bytes, a count.
bool ReadReceivedCount(const ByteArray& packet, uint32_t* count);
