// Collects a simulator's event lines so a failing test can show them.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "sim-common/CEventLog.h"

class CapturedLines {
public:
    LineSink Sink();
    // Every line so far, one per row.
    std::string Text() const;
    bool Contains(const std::string& fragment) const;

private:
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};
