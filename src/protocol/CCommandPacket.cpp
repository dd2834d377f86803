/*
 * Stores a packet's fields, moving the by-value byte array in without another copy.
 */
#include "protocol/CCommandPacket.h"

#include <utility>

CCommandPacket::CCommandPacket(uint8_t headerConstant_, int32_t messageId_, ByteArray packetBytes_)
    : headerConstant(headerConstant_),
      messageId(messageId_),
      packetBytes(std::move(packetBytes_)) {}
