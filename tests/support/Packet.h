#pragma once

#include <cstdint>

#include "util/ByteArray.h"

// A packet of the shared frame (header, id, 16-bit little-endian size)
// around a payload.
ByteArray Packet(uint8_t header, uint8_t id, const ByteArray& payload);
