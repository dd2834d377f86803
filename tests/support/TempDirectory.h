// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>

class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();

    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& Path() const { return path; }
    // The directory as the module holds it: ending in a path separator.
    std::string WithSeparator() const;
    std::string ReadFile(const std::string& name) const;

private:
    std::filesystem::path path;
};
