// Stands in for the system's connect in the whole process while the hook is
// installed. A game connect to a host bot on its lowest protected port (40000
// unless the operator's list says otherwise) or higher goes to the
// proxy's local server instead: the game's socket is bound to 127.0.0.1 first
// when the game left it unbound, and its address is handed to the proxy host
// with the host bot's, so the proxy relays this connection and no other.
// Everything else reaches the system's connect unchanged.
#pragma once

#include "platform/CallingConvention.h"

int PLATFORM_SOCKET_CALL ConnectDetour(platform::NativeSocket socket, const void* address,
                                       int length);
