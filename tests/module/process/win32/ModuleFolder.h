// A copy of the module DLL in a folder of the build tree, beside the
// operator's Reconnect.ini, and the log the module writes there. The module
// stays loaded until the program ends, so the folder is made afresh on each
// run rather than removed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

class ModuleFolder {
public:
    // folder and module as the build tree names them, UTF-8.
    ModuleFolder(const std::string& folder, const std::string& module, const std::string& ini);

    std::string ModulePath() const { return (folder / "reconnect.dll").u8string(); }
    // What the module has logged since the folder was made.
    std::string NewLogLines() const;
    // Once the module could not take the proxy's port (a connection of the
    // program before can hold it in TIME_WAIT for a minute), waits for the
    // module's retry to take it; false when it has not within timeoutMs.
    bool WaitUntilListening(unsigned timeoutMs) const;

private:
    std::filesystem::path folder;
    std::size_t logBefore;
};
