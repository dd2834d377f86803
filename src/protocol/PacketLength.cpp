/*
 * Fills in the size that builders leave at zero; a packet of 300 bytes gets 2C 01.
 */
#include "protocol/PacketLength.h"

bool WritePacketLength(ByteArray& packet) {
    if (packet.size() < 4 || packet.size() > 65535) {
        return false;
    }
    const ByteArray length = UInt16ToBytes(static_cast<uint16_t>(packet.size()), false);
    packet[2] = length[0];
    packet[3] = length[1];
    return true;
}
