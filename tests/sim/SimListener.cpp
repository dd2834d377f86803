/*
 * Wraps one listening socket: Listen has to succeed before Accept can return an open peer. An
 * accepted socket is made non-blocking and set to send without delay before a SimPeer is built on
 * it.
 */
#include "SimListener.h"

#include "support/SocketSetup.h"

bool SimListener::Listen(const std::string& address, uint16_t wantedPort) {
    // An earlier listening socket is closed first, or its handle would be overwritten while still
    // open.
    Close();
    handle = OpenListeningSocket(address, wantedPort, 8, &port);
    return handle != platform::kInvalidSocket;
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
    return SimPeer(accepted, peer);
}

void SimListener::Close() {
    if (IsOpen()) {
        platform::CloseSocket(handle);
        handle = platform::kInvalidSocket;
    }
}
