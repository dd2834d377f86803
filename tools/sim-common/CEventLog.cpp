/*
 * Puts the bracketed tag before each event line and passes the result to a replaceable sink.
 */
#include "sim-common/CEventLog.h"

#include <cstdio>
#include <utility>

LineSink StandardOutputSink() {
    return [](const std::string& line) {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
}

CEventLog::CEventLog(const std::string& tag, LineSink sink_)
    : prefix("[" + tag + "] "), sink(std::move(sink_)) {}

void CEventLog::Line(const std::string& text) const {
    // Calling an empty std::function throws; without a sink, lines are dropped.
    if (sink) {
        sink(prefix + text);
    }
}
