#pragma once

#include <cstddef>
#include <string>

namespace platform {

enum class FileReadResult { kRead, kMissing, kFailed };

// Reads the file's first maxBytes bytes at most (all of a smaller file) into
// content. kMissing when there is no such file, kFailed when it exists but
// cannot be read.
FileReadResult ReadFileStart(const std::string& path, std::size_t maxBytes, std::string* content);

// Opens the file (creating it when missing), appends the bytes at its end and
// closes it again. Other programs may read the file meanwhile, but not write.
// False when the file could not be opened.
bool AppendToFile(const std::string& path, const std::string& bytes);

}  // namespace platform
