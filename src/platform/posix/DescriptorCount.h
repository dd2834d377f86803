#pragma once

#include <cstddef>

namespace platform {

// The process's open file descriptors; 0 when they cannot be listed.
std::size_t OpenDescriptorCount();

}  // namespace platform
