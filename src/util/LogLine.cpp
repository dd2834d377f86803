/*
 * Builds a log line in two steps, stamp then message, and passes an empty string on as the sign of
 * failure, so a time that cannot be formatted adds nothing to the file.
 */
#include "util/LogLine.h"

#include <cstdio>

#include "platform/File.h"

std::string FormatTimeStamp(const platform::CalendarTime& time) {
    static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int year = time.year + 1900;
    // The weekday and month index the tables above, so their ranges must hold before the
    // formatting. Second 60 lets a leap second through. The year limits keep four digits, and with
    // them the fixed stamp length: 124 + 1900 prints as 2024.
    if (time.weekday < 0 || time.weekday > 6 || time.month < 0 || time.month > 11 || time.day < 1 ||
        time.day > 31 || time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 ||
        time.second < 0 || time.second > 60 || year < 0 || year > 9999) {
        return std::string();
    }
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%s %s %02d %02d:%02d:%02d %04d", kWeekdays[time.weekday],
                  kMonths[time.month], time.day, time.hour, time.minute, time.second, year);
    return stamp;
}

std::string FormatLogLine(const platform::CalendarTime& time, const std::string& message) {
    const std::string stamp = FormatTimeStamp(time);
    if (stamp.empty()) {
        return std::string();
    }
    return "[" + stamp + "] " + message + "\r\n";
}

void AppendLogLine(const std::string& path, const std::string& message) {
    platform::CalendarTime now;
    if (!platform::LocalTimeNow(&now)) {
        return;
    }
    const std::string line = FormatLogLine(now, message);
    if (!line.empty()) {
        platform::AppendToFile(path, line);
    }
}
