// A listening socket that hands out each accepted connection as a new
// CTCPSocket owned by the caller.
#pragma once

#include <string>

#include "net/CTCPSocket.h"

class CTCPServer : public CTCPSocket {
public:
    CTCPServer();

    // Binds and listens with a backlog of 8. An empty or unparsable address
    // means all local addresses. Port 0 takes a free port, which the socket
    // address then shows.
    virtual bool Listen(const std::string& addressText, uint16_t port);
    // At most one connection, if the handle is in readSet; null otherwise.
    virtual CTCPSocket* Accept(SocketSet* readSet);
};
