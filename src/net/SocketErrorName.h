#pragma once

#include <cstdint>
#include <string>

// Name of a Windows Sockets error number ("ECONNRESET"), or
// "UNKNOWN ERROR (n)" for a number the table does not hold.
std::string SocketErrorName(int32_t errorCode);
