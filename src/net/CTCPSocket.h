// A stream socket with a receive buffer and a send buffer. Every call is
// non-blocking and moves at most one chunk; the owner polls.
#pragma once

#include <cstdint>
#include <string>

#include "net/CSocket.h"

class CTCPSocket : public CSocket {
public:
    // A new, unconnected stream socket.
    CTCPSocket();
    // An accepted connection: already connected.
    CTCPSocket(platform::SocketHandle handle, const platform::SocketAddress& address);
    virtual ~CTCPSocket();

    void Reset() override;

    virtual bool IsConnected();
    virtual std::string* GetReceiveBuffer();
    virtual void QueueBytes(const ByteArray& bytes);
    virtual void QueueBytes(const std::string& bytes);
    virtual uint32_t GetLastReceiveTime();
    virtual uint32_t GetLastSendTime();
    virtual void ClearReceiveBuffer();
    virtual void ClearSendBuffer();
    // Bytes queued that have not left yet.
    bool HasQueuedBytes() const { return !sendBuffer.empty(); }
    // At most one recv of up to kReceiveChunk bytes, if the handle is in
    // readSet.
    virtual void DoReceive(SocketSet* readSet);
    // At most one send of the whole send buffer, if the handle is in writeSet.
    virtual void DoSend(SocketSet* writeSet);
    // Shuts both directions; the handle stays open until Reset or deletion.
    virtual void Disconnect();
    // Makes the next close (Reset or deletion) drop the connection with a
    // reset, so that nothing queued or still unacknowledged travels after it.
    void SetAbortiveClose();
    virtual void SetNoDelay(bool noDelay);

    // Bytes one DoReceive takes at most: a chunk a step keeps one busy
    // connection from holding up the other, and more waiting is taken on
    // the next steps.
    static constexpr int kReceiveChunk = 1024;

protected:
    bool connected;
    std::string receiveBuffer;
    std::string sendBuffer;
    uint32_t lastReceiveTime;
    uint32_t lastSendTime;
};
