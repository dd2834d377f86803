// The module's log: every line goes to the debugger's output and to
// "Reconnect.log" in the module's directory.
#pragma once

#include <string>

class CModuleLog {
public:
    // directory ends in a path separator.
    explicit CModuleLog(const std::string& directory);

    void Log(const std::string& message);

private:
    std::string path;
};
