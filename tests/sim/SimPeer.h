// One end of a simulated world's connection, driven without waiting: what it
// is given to send goes out as far as the socket takes it, what has arrived
// is read into its inbox. Built on the platform socket calls, so it runs the
// same over real loopback and the simulated network.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Sockets.h"
#include "util/ByteArray.h"

class SimPeer {
public:
    SimPeer() = default;
    explicit SimPeer(platform::SocketHandle handle) : handle(handle) {}
    // An accepted connection: the far end's address is known.
    SimPeer(platform::SocketHandle handle, const platform::SocketAddress& farEnd)
        : handle(handle), farEnd(farEnd) {}
    ~SimPeer() { Close(); }

    SimPeer(SimPeer&& other) noexcept;
    SimPeer& operator=(SimPeer&& other) noexcept;
    SimPeer(const SimPeer&) = delete;
    SimPeer& operator=(const SimPeer&) = delete;

    // Opens a socket bound to 127.0.0.1 and a free port, as the connect
    // redirection leaves a game's socket, and tells that address; the next
    // ConnectTo connects from it.
    bool BindLoopback(platform::SocketAddress* local);
    // Starts a connect; false when it failed at once.
    bool ConnectTo(const std::string& address, uint16_t port);
    bool IsOpen() const { return handle != platform::kInvalidSocket; }

    void Queue(const ByteArray& bytes) { outbox.append(bytes.begin(), bytes.end()); }
    bool HasQueued() const { return !outbox.empty(); }
    // Bytes that have left so far, and those given to send in all.
    uint64_t BytesSent() const { return bytesSent; }
    uint64_t BytesQueued() const { return bytesSent + outbox.size(); }
    // Both ends of an accepted connection; false for any other.
    bool Ends(platform::SocketAddress* local, platform::SocketAddress* remote) const;
    void Flush();
    // Reads everything that has arrived; the far end's close or reset sets
    // Ended().
    void Read();
    std::string& Inbox() { return inbox; }
    bool Ended() const { return ended; }
    // The far end closed in order (a FIN), not with a reset.
    bool EndedInOrder() const { return endedInOrder; }

    // Ends the connection with a FIN after what is queued, or with a reset.
    void Close();
    void Reset();

private:
    platform::SocketHandle handle = platform::kInvalidSocket;
    platform::SocketAddress farEnd{};
    bool bound = false;
    std::string outbox;
    std::string inbox;
    bool ended = false;
    bool endedInOrder = false;
    uint64_t bytesSent = 0;
};
