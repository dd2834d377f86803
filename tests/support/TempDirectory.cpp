/*
 * Gives each instance its own directory under the system's temporary path and deletes it on
 * destruction.
 */
#include "support/TempDirectory.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

TempDirectory::TempDirectory() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The counter keeps two directories of one process apart even when the clock gives both the
    // same stamp.
    path = std::filesystem::temp_directory_path() /
           ("reconnect-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path);
}

TempDirectory::~TempDirectory() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string TempDirectory::WithSeparator() const {
    return (path / "").string();
}

std::string TempDirectory::ReadFile(const std::string& name) const {
    // A file that cannot be opened reads as an empty string.
    std::ifstream file(path / name, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}
