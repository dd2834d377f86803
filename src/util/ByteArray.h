// Byte arrays and the little-endian conversions that every packet uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using ByteArray = std::vector<uint8_t>;

// Readers give 0 when the array is too short; callers that must tell that
// from a stored zero check the size first.
uint16_t BytesToUInt16(const ByteArray& bytes, bool reverse, uint32_t start);
uint32_t BytesToUInt32(const ByteArray& bytes, bool reverse, uint32_t start);

ByteArray UInt16ToBytes(uint16_t value, bool reverse);
ByteArray UInt32ToBytes(uint32_t value, bool reverse);

ByteArray MakeBytes(uint8_t byte);
ByteArray MakeBytes(const uint8_t* buffer, int32_t length);

void AppendBytes(ByteArray& target, const ByteArray& source);
void AppendBytes(ByteArray& target, const std::string& text, bool terminator);
void AppendBytes(ByteArray& target, uint32_t value, bool reverse);
