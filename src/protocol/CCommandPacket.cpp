#include "protocol/CCommandPacket.h"

CCommandPacket::CCommandPacket(uint8_t headerConstant_, int32_t messageId_,
                               const ByteArray& packetBytes_)
    : headerConstant(headerConstant_), messageId(messageId_), packetBytes(packetBytes_) {}
