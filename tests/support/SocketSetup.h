// Socket records and listening sockets as the test peers make them, on the
// platform calls alone.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Sockets.h"

// An IPv4 record for dotted text and a port in host byte order.
platform::SocketAddress MakeAddress(const std::string& address, uint16_t port);

// A non-blocking listening socket on address:port (port 0: any free port),
// with address reuse; the port it got in *boundPort. An invalid handle when
// the system refuses.
platform::SocketHandle OpenListeningSocket(const std::string& address, uint16_t port, int backlog,
                                           uint16_t* boundPort);
