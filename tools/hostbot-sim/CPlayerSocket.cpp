/*
 * Turns on no-delay as soon as a connection is wrapped, so small packets are not held back to be
 * merged.
 */
#include "hostbot-sim/CPlayerSocket.h"

CPlayerSocket::CPlayerSocket(platform::SocketHandle handle_,
                             const platform::SocketAddress& address_)
    : CTCPSocket(handle_, address_) {
    SetNoDelay(true);
}

void CPlayerSocket::SetAbortiveClose() {
    if (handle != platform::kInvalidSocket) {
        platform::SetAbortiveClose(handle);
    }
}
