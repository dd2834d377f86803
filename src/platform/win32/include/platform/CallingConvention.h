#pragma once

// The calling convention of the socket library's connect (WSAAPI).
#define PLATFORM_SOCKET_CALL __stdcall
