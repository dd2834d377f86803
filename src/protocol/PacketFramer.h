// Cuts a received byte stream into whole packets of the shared frame:
// header constant, message id, 16-bit little-endian size of the whole packet.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "util/ByteArray.h"

enum class FrameStatus {
    kWaiting,    // every whole packet was taken; the rest needs more bytes
    kBadHeader,  // a packet starts with a header constant not accepted here
    kBadLength,  // a packet's size field is below 4
};

// Calls onPacket(header, id, bytes) for every whole packet at the front of
// buffer, in order, and erases those bytes. Stops at the first bad frame,
// whose bytes stay in the buffer. acceptReconnect allows the 0x6F header
// besides the game's 0xF7.
FrameStatus CutPackets(std::string& buffer, bool acceptReconnect,
                       const std::function<void(uint8_t, int32_t, ByteArray&&)>& onPacket);
