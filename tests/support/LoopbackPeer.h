// The far end of a test connection: a plain blocking-style peer built on the
// platform socket calls, with short polling waits and a deadline, so tests
// run the same on both back ends.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Sockets.h"

class LoopbackPeer {
public:
    LoopbackPeer() = default;
    explicit LoopbackPeer(platform::SocketHandle handle) : handle(handle) {}
    ~LoopbackPeer() { Close(); }

    LoopbackPeer(LoopbackPeer&& other) noexcept : handle(other.handle), bound(other.bound) {
        other.handle = platform::kInvalidSocket;
        other.bound = false;
    }
    LoopbackPeer& operator=(LoopbackPeer&& other) noexcept;

    bool IsOpen() const { return handle != platform::kInvalidSocket; }
    platform::SocketHandle Handle() const { return handle; }
    // Hands the handle over to the caller, who closes it.
    platform::SocketHandle Release() {
        const platform::SocketHandle released = handle;
        handle = platform::kInvalidSocket;
        return released;
    }

    // Connects to address:port, waiting at most timeoutMs; from the socket
    // BindLoopback made, if it made one.
    bool ConnectTo(const std::string& address, uint16_t port, uint32_t timeoutMs = 5000);
    // A fresh socket bound to 127.0.0.1 on a free port, for the next
    // ConnectTo: a game socket as the redirection leaves it.
    bool BindLoopback();
    // The socket's own address (zero when it has none).
    platform::SocketAddress LocalAddress() const;

    bool SendAll(const std::string& bytes, uint32_t timeoutMs = 5000);
    // Reads until exactly count bytes came, the peer closed, or the deadline.
    std::string ReceiveExactly(std::size_t count, uint32_t timeoutMs = 5000);
    // Whatever arrives within the wait, without blocking longer.
    std::string ReceiveAvailable(uint32_t waitMs = 50);
    // True when the other side closed (or reset) the connection in time.
    bool WaitClosed(uint32_t timeoutMs = 5000);
    // Abortive close: the other side sees a reset rather than a clean end.
    void Reset();
    void Close();

private:
    platform::SocketHandle handle = platform::kInvalidSocket;
    // Opened and bound by BindLoopback, not yet connected.
    bool bound = false;
};

class LoopbackListener {
public:
    LoopbackListener() = default;
    ~LoopbackListener() { Close(); }

    // Listens on address:port (port 0: any free port). A backlog of 0 keeps
    // one connection waiting; the system drops further opening segments, so
    // their connects stay pending.
    bool Listen(const std::string& address, uint16_t port = 0, int backlog = 8);
    uint16_t Port() const { return port; }
    LoopbackPeer Accept(uint32_t timeoutMs = 5000);
    // Resets every connection already waiting to be accepted.
    void DropWaiting();
    void Close();

private:
    platform::SocketHandle handle = platform::kInvalidSocket;
    uint16_t port = 0;
};

// A port on which nothing listens now (bound once, then released).
uint16_t UnusedPort(const std::string& address = "127.0.0.1");
