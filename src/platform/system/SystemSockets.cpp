/*
 * Carries out binding, listening, connecting, local address lookup and name resolution through the
 * system's own socket calls. Address records are copied byte for byte, so ports and addresses stay
 * in network order, and output parameters are written only on success.
 */
#include "SystemSockets.h"

#include <cstring>

namespace platform {
namespace {

// Our address record as the system's: the two share one layout.
sockaddr_in ToSystem(const SocketAddress& address) {
    sockaddr_in record;
    // Reads sizeof(sockaddr_in) bytes, while LocalAddress copies sizeof(SocketAddress) back: the
    // two sizes must stay equal.
    std::memcpy(&record, &address, sizeof record);
    return record;
}

}  // namespace

int Bind(SocketHandle handle, const SocketAddress& address) {
    const sockaddr_in record = ToSystem(address);
    return bind(Native(handle), reinterpret_cast<const sockaddr*>(&record), sizeof record) == 0
               ? 0
               : -1;
}

int Listen(SocketHandle handle, int backlog) {
    return listen(Native(handle), backlog) == 0 ? 0 : -1;
}

int Connect(SocketHandle handle, const SocketAddress& address) {
    const sockaddr_in record = ToSystem(address);
    // On a non-blocking socket -1 also covers a connect that has merely started; only the error
    // number tells the two apart.
    return connect(Native(handle), reinterpret_cast<const sockaddr*>(&record), sizeof record) == 0
               ? 0
               : -1;
}

bool LocalAddress(SocketHandle handle, SocketAddress* address) {
    sockaddr_in record{};
    AddressLength length = sizeof record;
    if (getsockname(Native(handle), reinterpret_cast<sockaddr*>(&record), &length) != 0) {
        return false;
    }
    std::memcpy(address, &record, sizeof *address);
    return true;
}

bool ResolveIPv4(const std::string& host, uint32_t* address) {
    addrinfo hints{};
    // IPv4 only, which makes the sockaddr_in cast of the first result valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0 || results == nullptr) {
        return false;
    }
    *address = reinterpret_cast<const sockaddr_in*>(results->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(results);
    return true;
}

}  // namespace platform
