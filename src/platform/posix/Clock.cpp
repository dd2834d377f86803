/*
 * Gives a wrapping millisecond count from the monotonic clock, and a sleep that lasts its full
 * length even when signals interrupt it.
 */
#include "platform/Clock.h"

#include <time.h>

namespace platform {

uint32_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // The cast keeps the low 32 bits, so the count wraps after about 49.7 days; unsigned
    // differences still come out right across one wrap.
    return static_cast<uint32_t>(ms);
}

void SleepMilliseconds(uint32_t milliseconds) {
    timespec wait{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep writes the time left into wait, so the next round sleeps only the
    // remainder.
    while (nanosleep(&wait, &wait) != 0) {
    }
}

}  // namespace platform
