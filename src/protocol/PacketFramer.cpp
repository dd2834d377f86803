/*
 * Walks the buffer frame by frame, handing a copy of each whole packet to the callback, and
 * removes all the taken bytes at the end.
 */
#include "protocol/PacketFramer.h"

#include "protocol/MessageIds.h"

FrameStatus CutPackets(std::string& buffer, bool acceptReconnect,
                       const std::function<void(uint8_t, int32_t, ByteArray&&)>& onPacket) {
    // This pointer is used through the whole loop, so onPacket must not change buffer.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
    std::size_t offset = 0;
    FrameStatus status = FrameStatus::kWaiting;
    while (buffer.size() - offset >= 4) {
        const uint8_t header = bytes[offset];
        if (header != W3GS_HEADER && !(acceptReconnect && header == RECONNECT_HEADER)) {
            status = FrameStatus::kBadHeader;
            break;
        }
        // The low byte comes first: 0C 01 means 268 bytes.
        const std::size_t length = bytes[offset + 2] | (bytes[offset + 3] << 8);
        // The size includes the four frame bytes; a size of 0 would keep the loop at the same
        // offset forever.
        if (length < 4) {
            status = FrameStatus::kBadLength;
            break;
        }
        if (buffer.size() - offset < length) {
            break;
        }
        onPacket(header, bytes[offset + 1], ByteArray(bytes + offset, bytes + offset + length));
        offset += length;
    }
    // One erase for all the packets taken, not one per packet.
    buffer.erase(0, offset);
    return status;
}
