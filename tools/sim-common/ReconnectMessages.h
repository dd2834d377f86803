// Reconnect messages (header 0x6F) as the test peers write and read them:
// the host bot's answers and, for the peers that stand in for the proxy,
// its requests.
#pragma once

#include <cstdint>

#include "sim-common/ReferenceWire.h"
#include "util/ByteArray.h"

namespace wire {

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
// Both sides acknowledge with the same layout.
ByteArray BuildAck(uint32_t receivedCount);
ByteArray BuildReject(uint32_t reason);
ByteArray BuildAlert();
// The proxy's side: the handshake request (value 1) and the resume request.
ByteArray BuildHandshakeRequest();
ByteArray BuildResumeRequest(const ResumeRequest& request);

// The proxy's handshake request: 8 bytes, value 1.
bool IsHandshakeRequest(const ByteArray& packet);
bool ReadResumeRequest(const ByteArray& packet, ResumeRequest* request);
// The acknowledgement and the resume answer share one layout: 8 bytes, a count.
bool ReadReceivedCount(const ByteArray& packet, uint32_t* count);
// A reject: 8 bytes, its reason.
bool ReadRejectReason(const ByteArray& packet, uint32_t* reason);

}  // namespace wire
