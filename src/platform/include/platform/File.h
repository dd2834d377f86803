#pragma once

#include <string>

namespace platform {

// Opens the file (creating it when missing), appends the bytes at its end and
// closes it again. Other programs may read the file meanwhile, but not write.
// False when the file could not be opened.
bool AppendToFile(const std::string& path, const std::string& bytes);

}  // namespace platform
