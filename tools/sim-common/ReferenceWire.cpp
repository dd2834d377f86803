/*
 * Builds packets and cuts them back out of a byte stream. Frame writes two header bytes, a size
 * that counts the whole packet and then the payload; CutFrames walks such packets from the front,
 * and TakeFrames also removes what was cut. Partial data is left for a later call, while a bad
 * frame ends the walk.
 */
#include "sim-common/ReferenceWire.h"

namespace wire {

void PutLE16(ByteArray& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLE32(ByteArray& bytes, uint32_t value) {
    PutLE16(bytes, static_cast<uint16_t>(value & 0xFFFF));
    PutLE16(bytes, static_cast<uint16_t>(value >> 16));
}

ByteArray LE16(uint16_t value) {
    ByteArray bytes;
    bytes.reserve(2);
    PutLE16(bytes, value);
    return bytes;
}

ByteArray LE32(uint32_t value) {
    ByteArray bytes;
    bytes.reserve(4);
    PutLE32(bytes, value);
    return bytes;
}

uint16_t ReadLE16(const ByteArray& bytes, std::size_t at) {
    // Testing the length first keeps size() - 2 from wrapping on shorter input. With 3 bytes, 1 is
    // the last offset that passes.
    if (bytes.size() < 2 || at > bytes.size() - 2) {
        return 0;
    }
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t ReadLE32(const ByteArray& bytes, std::size_t at) {
    if (bytes.size() < 4 || at > bytes.size() - 4) {
        return 0;
    }
    // The high half is widened before the shift, since a promoted 16-bit value could overflow a
    // signed int.
    return static_cast<uint32_t>(ReadLE16(bytes, at)) |
           static_cast<uint32_t>(ReadLE16(bytes, at + 2)) << 16;
}

ByteArray Frame(uint8_t header, uint8_t id, const ByteArray& payload) {
    // One allocation a packet: the simulator builds them by the million.
    ByteArray packet;
    packet.reserve(payload.size() + 4);
    packet.push_back(header);
    packet.push_back(id);
    // The size includes the 4 leading bytes: a 3-byte payload gives 7, written 07 00. The field
    // holds payloads of up to 65531 bytes.
    PutLE16(packet, static_cast<uint16_t>(payload.size() + 4));
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

std::size_t FrameSize(const std::string& stream, std::size_t at) {
    if (stream.size() < 4 || at > stream.size() - 4) {
        return 0;
    }
    // char may be signed, so each byte goes through uint8_t; otherwise 0x90 could count as -112.
    return static_cast<uint8_t>(stream[at + 2]) + 256u * static_cast<uint8_t>(stream[at + 3]);
}

Cut CutFrames(const std::string& stream, bool acceptReconnect) {
    Cut cut;
    // The subtraction can't wrap, because used grows only by sizes already found to fit.
    while (stream.size() - cut.used >= 4) {
        const uint8_t header = static_cast<uint8_t>(stream[cut.used]);
        const std::size_t size = FrameSize(stream, cut.used);
        const bool headerAccepted =
            header == kGameHeader || (acceptReconnect && header == kReconnectHeader);
        // A size of 0 would never advance used, so anything below 4 has to stop the loop.
        if (!headerAccepted || size < 4) {
            cut.badFrame = true;
            break;
        }
        // An incomplete packet isn't an error: badFrame stays false and used stops before it.
        if (stream.size() - cut.used < size) {
            break;
        }
        const auto begin = stream.begin() + static_cast<std::ptrdiff_t>(cut.used);
        cut.packets.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(size));
        cut.used += size;
    }
    return cut;
}

Cut TakeFrames(std::string& buffer, bool acceptReconnect) {
    Cut cut = CutFrames(buffer, acceptReconnect);
    // Bytes of a bad frame stay at the front, so calling again reports it again.
    buffer.erase(0, cut.used);
    return cut;
}

}  // namespace wire
