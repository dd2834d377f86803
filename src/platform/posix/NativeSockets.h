// The system's socket headers, and the type in which its calls differ from
// the other system's under the name the shared code uses.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/Sockets.h"

namespace platform {

// The length argument of accept and getsockname.
using AddressLength = socklen_t;

}  // namespace platform
