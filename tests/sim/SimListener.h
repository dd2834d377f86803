// The listening end of a simulated world's host bot: accepts without waiting.
#pragma once

#include <cstdint>
#include <string>

#include "SimPeer.h"
#include "platform/Sockets.h"

class SimListener {
public:
    SimListener() = default;
    ~SimListener() { Close(); }
    SimListener(const SimListener&) = delete;
    SimListener& operator=(const SimListener&) = delete;

    // Port 0: any free port. Listening again reuses the port given.
    bool Listen(const std::string& address, uint16_t port);
    bool IsOpen() const { return handle != platform::kInvalidSocket; }
    uint16_t Port() const { return port; }
    // A waiting connection, or a closed peer when none waits.
    SimPeer Accept();
    void Close();

private:
    platform::SocketHandle handle = platform::kInvalidSocket;
    uint16_t port = 0;
};
