/*
 * Converts integers to and from packet bytes and joins byte arrays. Little-endian is the default
 * order, and reverse set to true means big-endian.
 */
#include "util/ByteArray.h"

#include <algorithm>

uint16_t BytesToUInt16(const ByteArray& bytes, bool reverse, uint32_t start) {
    // The sum is made in 64 bits: in 32 bits a start of 0xFFFFFFFF plus 2 would wrap to 1 and pass
    // the check.
    if (bytes.size() < uint64_t{start} + 2) {
        return 0;
    }
    uint8_t first = bytes[start];
    uint8_t second = bytes[start + 1];
    if (reverse) {
        std::swap(first, second);
    }
    // Bytes 34 12 give 0x1234, or 0x3412 with reverse.
    return static_cast<uint16_t>((second << 8) | first);
}

uint32_t BytesToUInt32(const ByteArray& bytes, bool reverse, uint32_t start) {
    if (bytes.size() < uint64_t{start} + 4) {
        return 0;
    }
    uint8_t b[4] = {bytes[start], bytes[start + 1], bytes[start + 2], bytes[start + 3]};
    if (reverse) {
        std::reverse(b, b + 4);
    }
    // Each byte is widened to unsigned before the shift; as a signed int, a top byte of 0x80 or
    // more would reach the sign bit.
    return (uint32_t{b[3]} << 24) | (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | b[0];
}

ByteArray UInt16ToBytes(uint16_t value, bool reverse) {
    ByteArray result{static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    if (reverse) {
        std::reverse(result.begin(), result.end());
    }
    return result;
}

ByteArray UInt32ToBytes(uint32_t value, bool reverse) {
    ByteArray result{static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF),
                     static_cast<uint8_t>((value >> 16) & 0xFF), static_cast<uint8_t>(value >> 24)};
    if (reverse) {
        std::reverse(result.begin(), result.end());
    }
    return result;
}

ByteArray MakeBytes(uint8_t byte) {
    return ByteArray{byte};
}

ByteArray MakeBytes(const uint8_t* buffer, int32_t length) {
    // Zero and negative lengths give an empty array without touching buffer.
    if (length < 1) {
        return ByteArray();
    }
    return ByteArray(buffer, buffer + length);
}

// source must not be target itself: insert may not take its range from the vector it grows.
void AppendBytes(ByteArray& target, const ByteArray& source) {
    target.insert(target.end(), source.begin(), source.end());
}

// The terminator is one zero byte, added even when text is empty.
void AppendBytes(ByteArray& target, const std::string& text, bool terminator) {
    target.insert(target.end(), text.begin(), text.end());
    if (terminator) {
        target.push_back(0);
    }
}

// Adds four bytes whatever the value; a 16-bit field has to go through UInt16ToBytes instead.
void AppendBytes(ByteArray& target, uint32_t value, bool reverse) {
    AppendBytes(target, UInt32ToBytes(value, reverse));
}
