/*
 * Turns text and host-order ports into socket records and opens listening sockets from them. A
 * failure after opening closes the socket again, and the caller's port is written on success only.
 */
#include "support/SocketSetup.h"

platform::SocketAddress MakeAddress(const std::string& address, uint16_t port) {
    platform::SocketAddress record{};
    record.family = platform::kAddressFamilyInet;
    record.address = platform::ParseIPv4(address);
    record.port = platform::HostToNetwork16(port);
    return record;
}

platform::SocketHandle OpenListeningSocket(const std::string& address, uint16_t port, int backlog,
                                           uint16_t* boundPort) {
    const platform::SocketHandle handle = platform::OpenSocket(platform::kSocketTypeStream);
    if (handle == platform::kInvalidSocket) {
        return handle;
    }
    // Address reuse has to be set before the bind to have an effect on it.
    platform::SetReuseAddress(handle);
    platform::SetNonBlocking(handle);
    platform::SocketAddress bound{};
    // The address is read back after binding because a requested port 0 is replaced by the
    // system's choice.
    if (platform::Bind(handle, MakeAddress(address, port)) != 0 ||
        platform::Listen(handle, backlog) != 0 || !platform::LocalAddress(handle, &bound)) {
        platform::CloseSocket(handle);
        return platform::kInvalidSocket;
    }
    *boundPort = platform::NetworkToHost16(bound.port);
    return handle;
}
