#pragma once

namespace platform {

// Broken-down local time, with the fields and ranges of the C library's tm.
struct CalendarTime {
    int year;     // years since 1900
    int month;    // 0 to 11
    int day;      // 1 to 31
    int weekday;  // 0 (Sunday) to 6
    int hour;
    int minute;
    int second;
};

// The machine's current local time; false when the system cannot give it.
bool LocalTimeNow(CalendarTime* time);

}  // namespace platform
