// Lines of "Reconnect.log": "[Www Mmm DD hh:mm:ss YYYY] message\r\n".
#pragma once

#include <string>

#include "platform/Calendar.h"

// The 24-character stamp; empty when the time cannot be formatted.
std::string FormatTimeStamp(const platform::CalendarTime& time);

// The whole line; empty when the time cannot be formatted.
std::string FormatLogLine(const platform::CalendarTime& time, const std::string& message);

// Appends the message, stamped with the current local time, to the file at
// path. The line is dropped when the time or the file is unavailable.
void AppendLogLine(const std::string& path, const std::string& message);
