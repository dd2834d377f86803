#pragma once

#include <cstdint>
#include <string>

// Dotted text of an IPv4 address held in network byte order. Unlike the
// system's inet_ntoa it keeps no shared buffer, so any thread may call it.
std::string AddressToText(uint32_t networkOrderAddress);
