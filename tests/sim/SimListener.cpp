#include "SimListener.h"

namespace {

platform::SocketAddress MakeAddress(const std::string& address, uint16_t port) {
    platform::SocketAddress record{};
    record.family = platform::kAddressFamilyInet;
    record.address = platform::ParseIPv4(address);
    record.port = platform::HostToNetwork16(port);
    return record;
}

}  // namespace

bool SimListener::Listen(const std::string& address, uint16_t wantedPort) {
    Close();
    handle = platform::OpenSocket(platform::kSocketTypeStream);
    if (handle == platform::kInvalidSocket) {
        return false;
    }
    platform::SetReuseAddress(handle);
    platform::SetNonBlocking(handle);
    platform::SocketAddress bound{};
    if (platform::Bind(handle, MakeAddress(address, wantedPort)) != 0 ||
        platform::Listen(handle, 8) != 0 || !platform::LocalAddress(handle, &bound)) {
        Close();
        return false;
    }
    port = platform::NetworkToHost16(bound.port);
    return true;
}

SimPeer SimListener::Accept() {
    if (!IsOpen()) {
        return SimPeer();
    }
    platform::SocketAddress peer{};
    const platform::SocketHandle accepted = platform::Accept(handle, &peer);
    if (accepted == platform::kInvalidSocket) {
        return SimPeer();
    }
    platform::SetNonBlocking(accepted);
    platform::SetNoDelay(accepted, true);
    return SimPeer(accepted);
}

void SimListener::Close() {
    if (IsOpen()) {
        platform::CloseSocket(handle);
        handle = platform::kInvalidSocket;
    }
}
