/*
 * Frames a payload with a size field that counts its own four bytes: 300 payload bytes give 304,
 * stored as 0x30, 0x01.
 */
#include "support/Packet.h"

ByteArray Packet(uint8_t header, uint8_t id, const ByteArray& payload) {
    const std::size_t size = payload.size() + 4;
    ByteArray packet{header, id, static_cast<uint8_t>(size & 0xFF),
                     static_cast<uint8_t>(size >> 8)};
    AppendBytes(packet, payload);
    return packet;
}
