#pragma once

#include "util/ByteArray.h"

// Writes the packet's size, as unsigned 16-bit little-endian, into bytes 2
// and 3; false (and the packet unchanged) for sizes outside 4 to 65535.
bool WritePacketLength(ByteArray& packet);
