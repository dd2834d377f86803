#pragma once

#include <string>

// The directory part of a file path, up to and including its last separator.
// A path without a separator is taken whole, with a separator added.
std::string DirectoryOf(const std::string& path, char separator);
