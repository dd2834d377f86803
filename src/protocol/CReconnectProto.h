// Builds the proxy's messages of the reconnect protocol (header 0x6F).
// Stateless.
#pragma once

#include <cstdint>

#include "util/ByteArray.h"

class CReconnectProto {
public:
    ByteArray SEND_RECONNECT_HANDSHAKE(uint32_t value);
    ByteArray SEND_RECONNECT_RESUME(uint8_t playerId, uint32_t resumeKey, uint32_t receivedCount);
    ByteArray SEND_RECONNECT_ACK(uint32_t receivedCount);

    bool SetLengthField(ByteArray& packet);
};
