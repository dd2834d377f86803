#pragma once

// The calling convention of the socket library's connect.
#define PLATFORM_SOCKET_CALL

namespace platform {

// The socket argument of the system's connect, of exactly its type: a routine
// that stands in for connect must read its arguments the way callers pass them.
using NativeSocket = int;

}  // namespace platform
