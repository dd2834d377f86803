#include "net/CTCPServer.h"

#include <cstring>

CTCPServer::CTCPServer() : CTCPSocket() {
    if (handle != platform::kInvalidSocket) {
        platform::SetListenerAddressUse(handle);
    }
}

bool CTCPServer::Listen(const std::string& addressText, uint16_t port) {
    if (handle == platform::kInvalidSocket || hasError) {
        return false;
    }
    std::memset(&address, 0, sizeof address);
    address.family = platform::kAddressFamilyInet;
    if (!addressText.empty()) {
        const uint32_t parsed = platform::ParseIPv4(addressText);
        address.address = parsed == platform::kAddressNone ? 0 : parsed;
    }
    address.port = platform::HostToNetwork16(port);
    if (platform::Bind(handle, address) != 0) {
        RecordFailure("[TCPSERVER] error (bind) - ");
        return false;
    }
    if (platform::Listen(handle, 8) != 0) {
        RecordFailure("[TCPSERVER] error (listen) - ");
        return false;
    }
    if (port == 0) {
        platform::LocalAddress(handle, &address);
    }
    return true;
}

CTCPSocket* CTCPServer::Accept(SocketSet* readSet) {
    if (handle == platform::kInvalidSocket || hasError) {
        return nullptr;
    }
    if (!readSet->Contains(handle)) {
        return nullptr;
    }
    platform::SocketAddress peer{};
    const platform::SocketHandle accepted = platform::Accept(handle, &peer);
    if (accepted == platform::kInvalidSocket) {
        return nullptr;
    }
    return new CTCPSocket(accepted, peer);
}
