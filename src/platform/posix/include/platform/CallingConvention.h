#pragma once

// The calling convention of the socket library's connect.
#define PLATFORM_SOCKET_CALL
