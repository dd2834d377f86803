// One framed packet: header constant, message id and the whole packet's
// bytes, frame included. Immutable once made; held by value, so a packet is
// moved along the relay's queues rather than copied.
#pragma once

#include <cstdint>

#include "util/ByteArray.h"

class CCommandPacket {
public:
    CCommandPacket(uint8_t headerConstant, int32_t messageId, ByteArray packetBytes);

    uint8_t GetHeaderConstant() const { return headerConstant; }
    int32_t GetMessageId() const { return messageId; }
    const ByteArray& PacketBytes() const { return packetBytes; }

private:
    uint8_t headerConstant;
    int32_t messageId;
    ByteArray packetBytes;
};
