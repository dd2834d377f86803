/*
 * Restarts the quiet period at each changed count; the first period starts at construction, with
 * zero as the count.
 */
#include "support/ProgressWatch.h"

#include "platform/Clock.h"

ProgressWatch::ProgressWatch(uint32_t quietMs)
    : quietMs(quietMs), lastChangeMs(platform::MonotonicMilliseconds()) {}

bool ProgressWatch::Moving(uint64_t count) {
    const uint32_t now = platform::MonotonicMilliseconds();
    if (count != lastCount) {
        lastCount = count;
        lastChangeMs = now;
    }
    // Unsigned subtraction keeps the elapsed time right across a wrap of the 32-bit clock.
    return now - lastChangeMs < quietMs;
}
