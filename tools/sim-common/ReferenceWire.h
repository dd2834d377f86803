// The wire frame as the test peers and the simulators write and read it:
// header constant, message id, 16-bit little-endian size of the whole packet.
// Kept apart from the proxy's own framer, message ids and length writer, and
// written out anew here, so that a fault in those shows as a disagreement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/ByteArray.h"

namespace wire {

constexpr uint8_t kGameHeader = 0xF7;
constexpr uint8_t kReconnectHeader = 0x6F;

// Game messages (header 0xF7).
constexpr uint8_t kPing = 0x01;
constexpr uint8_t kJoinAccepted = 0x04;
constexpr uint8_t kGameStarted = 0x0B;
constexpr uint8_t kTimeSlot = 0x0C;
constexpr uint8_t kChatFromHost = 0x0F;
constexpr uint8_t kStartLag = 0x10;
constexpr uint8_t kStopLag = 0x11;
constexpr uint8_t kJoinRequest = 0x1E;
constexpr uint8_t kLeave = 0x21;
constexpr uint8_t kOutgoingAction = 0x26;
constexpr uint8_t kOutgoingKeepAlive = 0x27;
constexpr uint8_t kTimeSlotExtra = 0x48;
// The simulators' own message, sent by each side as its last numbered word:
// the highest sequence number it sent, so that the other side can count
// packets lost at the tail. The proxy passes ids it does not know through.
constexpr uint8_t kSessionEnd = 0x7E;

// Reconnect messages (header 0x6F).
constexpr uint8_t kAlert = 0x04;
constexpr uint8_t kHandshake = 0x08;
constexpr uint8_t kResume = 0x16;
constexpr uint8_t kAck = 0x32;
constexpr uint8_t kReject = 0x64;

void PutLE16(ByteArray& bytes, uint16_t value);
void PutLE32(ByteArray& bytes, uint32_t value);
ByteArray LE16(uint16_t value);
ByteArray LE32(uint32_t value);
// The value at offset at; 0 when the bytes end before it does.
uint16_t ReadLE16(const ByteArray& bytes, std::size_t at);
uint32_t ReadLE32(const ByteArray& bytes, std::size_t at);

// A whole packet: the frame around the payload.
ByteArray Frame(uint8_t header, uint8_t id, const ByteArray& payload);

// The size field of the frame at the front of stream: what a reader that
// takes one packet at a time asks for once it has the first 4 bytes; 0 when
// it has fewer.
std::size_t FrameSize(const std::string& stream, std::size_t at = 0);

struct Cut {
    std::vector<ByteArray> packets;
    // A packet with a header not accepted or a size field below 4 stopped the cut.
    bool badFrame = false;
    // Bytes taken by the whole packets.
    std::size_t used = 0;
};
// The whole packets at the front of stream, in order, up to the first bad
// frame. acceptReconnect admits 0x6F besides 0xF7.
Cut CutFrames(const std::string& stream, bool acceptReconnect);
// The same, and the packets' bytes are erased from buffer.
Cut TakeFrames(std::string& buffer, bool acceptReconnect);

}  // namespace wire
