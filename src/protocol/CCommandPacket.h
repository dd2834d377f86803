// One framed packet: header constant, message id and the whole packet's
// bytes, frame included. Immutable once made.
#pragma once

#include <cstdint>

#include "util/ByteArray.h"

class CCommandPacket {
public:
    CCommandPacket(uint8_t headerConstant, int32_t messageId, const ByteArray& packetBytes);

    uint8_t GetHeaderConstant() const { return headerConstant; }
    int32_t GetMessageId() const { return messageId; }
    ByteArray GetPacketBytes() const { return packetBytes; }
    // The bytes without a copy, for readers on the hot path.
    const ByteArray& PacketBytes() const { return packetBytes; }

private:
    uint8_t headerConstant;
    int32_t messageId;
    ByteArray packetBytes;
};
