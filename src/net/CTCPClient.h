// An outgoing connection, made without blocking and polled to completion.
#pragma once

#include <string>

#include "net/CTCPSocket.h"

class CTCPClient : public CTCPSocket {
public:
    CTCPClient();

    void Reset() override;
    void Disconnect() override;

    virtual bool IsConnecting();
    // Starts a non-blocking connect; an empty localAddress means no bind.
    virtual void Connect(const std::string& localAddress, const std::string& host, uint16_t port);
    // The same to an address already known, without a bind.
    void Connect(const platform::SocketAddress& remote);
    // True once, when the started connect has completed. A connect that fails
    // later (refused, unreachable) is never reported here: the owner times
    // the attempt out.
    virtual bool CheckConnect();
    // True when the started connect is known to have failed (refused,
    // unreachable); CheckConnect never reports it.
    virtual bool ConnectFailed();

protected:
    bool connecting;
};
