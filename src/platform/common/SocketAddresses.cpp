// Address text and byte order: the same system calls on every back end,
// the simulated one included.
#include "NativeSockets.h"

namespace platform {

uint32_t ParseIPv4(const std::string& text) {
    return inet_addr(text.c_str());
}

uint16_t HostToNetwork16(uint16_t value) {
    return htons(value);
}

uint16_t NetworkToHost16(uint16_t value) {
    return ntohs(value);
}

}  // namespace platform
