/*
 * Prepares a folder with a copy of the module and an ini file, then reads what the log there has
 * gained. The constructor must finish before the module is loaded from the folder, because it
 * replaces the DLL and records the log's size. Both queries look only at text past that size.
 */
#include "ModuleFolder.h"

#include <windows.h>

#include <fstream>
#include <sstream>

#include "support/LocalPath.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

}  // namespace

ModuleFolder::ModuleFolder(const std::string& folder_, const std::string& module,
                           const std::string& ini)
    : folder(std::filesystem::u8path(LocalPath(folder_))) {
    std::filesystem::create_directories(folder);
    // Removed first: MinGW's copy_file refuses to overwrite.
    std::error_code ignored;
    std::filesystem::remove(folder / "reconnect.dll", ignored);
    std::filesystem::copy_file(LocalPath(module), folder / "reconnect.dll");
    std::ofstream(folder / "Reconnect.ini", std::ios::binary) << ini;
    // A log from an earlier run stays in place and is skipped by its size; a missing one reads as
    // empty and gives 0.
    logBefore = ReadFile(folder / "Reconnect.log").size();
}

std::string ModuleFolder::NewLogLines() const {
    const std::string log = ReadFile(folder / "Reconnect.log");
    // substr throws when its start lies past the end, so a log shorter than logBefore gives an
    // empty string instead.
    return log.size() > logBefore ? log.substr(logBefore) : std::string();
}

bool ModuleFolder::WaitUntilListening(unsigned timeoutMs) const {
    // The module retries its listen every five seconds and says so when it
    // succeeds.
    constexpr unsigned kPollMs = 50;
    for (unsigned waited = 0;; waited += kPollMs) {
        const std::string log = NewLogLines();
        // With no failure line logged this succeeds at once, so the module must have tried its
        // listen before the call.
        if (log.find("] Unable to listen on 127.0.0.1:6119") == std::string::npos ||
            log.find("] Listening on 127.0.0.1:6119 again") != std::string::npos) {
            return true;
        }
        if (waited >= timeoutMs) {
            return false;
        }
        Sleep(kPollMs);
    }
}
