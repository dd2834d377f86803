// The module's log: every line goes to the debugger's output and to
// "Reconnect.log" in the module's directory.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class CModuleLog {
public:
    // directory ends in a path separator.
    explicit CModuleLog(const std::string& directory);

    void Log(const std::string& message);
    // Lines logged so far: a reader of the file knows when it has grown
    // without looking at it.
    uint32_t LinesLogged() const { return linesLogged.load(std::memory_order_acquire); }

private:
    std::string path;
    std::atomic<uint32_t> linesLogged{0};
};
