// A connection accepted by the host bot, with what the simulator needs
// beyond CTCPSocket: a reset instead of a clean close, and knowing whether
// everything queued has gone out.
#pragma once

#include "net/CTCPSocket.h"

class CPlayerSocket : public CTCPSocket {
public:
    CPlayerSocket(platform::SocketHandle handle, const platform::SocketAddress& address);

    bool HasPendingSend() const { return !sendBuffer.empty(); }
    // The socket's close (at deletion) then resets the connection.
    void SetAbortiveClose();
};
