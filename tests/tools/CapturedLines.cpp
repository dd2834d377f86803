/*
 * Stores lines from a sink and lets a test read or search them; one mutex guards the list, so
 * lines may arrive from another thread meanwhile.
 */
#include "tools/CapturedLines.h"

LineSink CapturedLines::Sink() {
    // The sink keeps a pointer to this object, which must outlive it.
    return [this](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    };
}

std::string CapturedLines::Text() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

bool CapturedLines::Contains(const std::string& fragment) const {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& line : lines) {
        if (line.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}
