#include "platform/Clock.h"

#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

namespace platform {

uint32_t MonotonicMilliseconds() {
    return timeGetTime();
}

void SleepMilliseconds(uint32_t milliseconds) {
    Sleep(milliseconds);
}

}  // namespace platform
