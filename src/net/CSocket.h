// A socket handle, one IPv4 address and the last recorded failure.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Sockets.h"
#include "util/ByteArray.h"

using SocketSet = platform::SocketSet;

class CSocket {
public:
    CSocket();
    CSocket(platform::SocketHandle handle, const platform::SocketAddress& address);
    // Not virtual: a CSocket is never deleted through a base pointer; the
    // virtual destructor starts at CTCPSocket.
    ~CSocket();

    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    virtual ByteArray GetPortBytes();
    virtual ByteArray GetAddressBytes();
    virtual std::string GetAddressString();
    virtual bool HasError();
    virtual int32_t GetErrorCode();
    virtual std::string GetErrorName();
    // Adds the handle to both sets; highest is left alone (Winsock's select
    // ignores it, and the POSIX back end does not need it).
    virtual void SetFD(SocketSet* readSet, SocketSet* writeSet, int* highest);
    virtual void CreateSocket(int type);
    virtual void Reset();
    virtual platform::SocketAddress* GetSocketAddress();

protected:
    // Sets the error flag and number from the platform's last error and hands
    // tag + name to the diagnostic sink.
    void RecordFailure(const char* tag);

    platform::SocketHandle handle;
    platform::SocketAddress address;
    bool hasError;
    int32_t errorCode;
};
