#pragma once

#include <cstddef>

namespace platform {

// How many files, sockets and other kernel handles this process holds open
// right now: the entries of /proc/self/fd, or the process's handle count.
// For leak checks by the tests and the simulators.
std::size_t OpenHandleCount();

}  // namespace platform
