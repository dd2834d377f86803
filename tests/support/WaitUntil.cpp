/*
 * Polls on the calling thread, so done() needs no locking against its caller; it is asked at least
 * once, even with a zero timeout.
 */
#include "support/WaitUntil.h"

#include <chrono>
#include <thread>

#include "platform/Clock.h"

bool WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
    const uint32_t start = platform::MonotonicMilliseconds();
    while (!done()) {
        if (platform::MonotonicMilliseconds() - start >= timeoutMs) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
