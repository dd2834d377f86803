#pragma once

#include <cstdint>

namespace platform {

// System-wide monotonic milliseconds, truncated to 32 bits (wraps after
// about 49.7 days, as the Windows multimedia timer does).
uint32_t MonotonicMilliseconds();

void SleepMilliseconds(uint32_t milliseconds);

}  // namespace platform
