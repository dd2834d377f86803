// Builds the one game message that needs a builder: chat to the local player.
// Stateless.
#pragma once

#include <cstdint>
#include <string>

#include "util/ByteArray.h"

class CGameProto {
public:
    // The whole W3GS_CHAT_FROM_HOST packet, or an empty array when there are
    // no recipients or the message is empty or longer than 254 bytes.
    ByteArray SEND_W3GS_CHAT_FROM_HOST(uint8_t fromPlayerId, ByteArray toPlayerIds, uint8_t flag,
                                       ByteArray extraFlags, std::string message);

    // Writes the packet's size into bytes 2 and 3; false (and unchanged) for
    // sizes outside 4 to 65535.
    bool SetLengthField(ByteArray& packet);
};
