#include "platform/Calendar.h"

#include <time.h>

namespace platform {

bool LocalTimeNow(CalendarTime* out) {
    // 64-bit calendar time: a 32-bit count runs out in January 2038.
    const __time64_t now = _time64(nullptr);
    tm local{};
    if (_localtime64_s(&local, &now) != 0) {
        return false;
    }
    *out = CalendarTime{local.tm_year, local.tm_mon, local.tm_mday, local.tm_wday,
                        local.tm_hour, local.tm_min, local.tm_sec};
    return true;
}

}  // namespace platform
