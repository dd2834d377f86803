// The host bot's listening socket: hands out accepted connections as
// CPlayerSocket, owned by the caller.
#pragma once

#include <cstdint>

#include "hostbot-sim/CPlayerSocket.h"
#include "net/CTCPServer.h"

class CPlayerListener : public CTCPServer {
public:
    // At most one connection, if the handle is in readSet; null otherwise.
    CPlayerSocket* AcceptPlayer(SocketSet* readSet);
    // The port listened on, in host byte order (the one picked for port 0).
    uint16_t Port();
};
