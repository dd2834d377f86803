// One line per event, each with the program's tag ("[hostbot] ...").
#pragma once

#include <functional>
#include <string>

using LineSink = std::function<void(const std::string& line)>;

// Writes each line to standard output and flushes it, so lines from two
// programs in one terminal or pipe come out in the order they happened.
LineSink StandardOutputSink();

class CEventLog {
public:
    CEventLog(const std::string& tag, LineSink sink);

    void Line(const std::string& text) const;

private:
    std::string prefix;
    LineSink sink;
};
