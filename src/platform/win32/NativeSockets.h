// The system's socket headers, and the type in which its calls differ from
// the other system's under the name the shared code uses.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/Sockets.h"

namespace platform {

// The length argument of accept and getsockname.
using AddressLength = int;

}  // namespace platform
