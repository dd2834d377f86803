#pragma once

#include <cstdint>

// The calling convention of the socket library's connect (WSAAPI).
#define PLATFORM_SOCKET_CALL __stdcall

namespace platform {

// The socket argument of the system's connect (SOCKET), of exactly its type:
// a routine that stands in for connect must read its arguments the way
// callers pass them.
using NativeSocket = std::uintptr_t;

}  // namespace platform
