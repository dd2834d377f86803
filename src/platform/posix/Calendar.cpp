#include "platform/Calendar.h"

#include <time.h>

namespace platform {

bool LocalTimeNow(CalendarTime* out) {
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        return false;
    }
    *out = CalendarTime{local.tm_year, local.tm_mon, local.tm_mday, local.tm_wday,
                        local.tm_hour, local.tm_min, local.tm_sec};
    return true;
}

}  // namespace platform
