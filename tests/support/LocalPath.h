#pragma once

#include <string>

// A path of the build tree as this program sees it: under wine the drive Z:
// is the file system's root.
std::string LocalPath(std::string path);
