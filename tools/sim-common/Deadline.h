// Time tests on the 32-bit millisecond clock, which wraps every 49.7 days.
#pragma once

#include <cstdint>

// True once nowMs has reached atMs, also across the wrap: moments less than
// about 24 days apart compare right.
inline bool Reached(uint32_t nowMs, uint32_t atMs) {
    return static_cast<int32_t>(nowMs - atMs) >= 0;
}
