/*
 * Takes at most one waiting connection per call off the listening socket and wraps it, with its
 * peer address, in a heap-allocated CPlayerSocket that the caller must delete.
 */
#include "hostbot-sim/CPlayerListener.h"

CPlayerSocket* CPlayerListener::AcceptPlayer(SocketSet* readSet) {
    if (handle == platform::kInvalidSocket || hasError || !readSet->Contains(handle)) {
        return nullptr;
    }
    platform::SocketAddress peer{};
    const platform::SocketHandle accepted = platform::Accept(handle, &peer);
    if (accepted == platform::kInvalidSocket) {
        return nullptr;
    }
    return new CPlayerSocket(accepted, peer);
}

uint16_t CPlayerListener::Port() {
    return platform::NetworkToHost16(address.port);
}
