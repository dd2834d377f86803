/*
 * Formats an IPv4 address; copying its bytes in memory order gives the octets first to last
 * without swapping.
 */
#include "util/AddressText.h"

#include <cstring>

std::string AddressToText(uint32_t networkOrderAddress) {
    uint8_t octets[4];
    std::memcpy(octets, &networkOrderAddress, sizeof octets);
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." +
           std::to_string(octets[2]) + "." + std::to_string(octets[3]);
}
