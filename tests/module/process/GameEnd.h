// The game's side of a process-level test: a program in which the module and
// the hook library are loaded connects and talks through the system's own
// connect, as the game does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class GameEnd {
public:
    virtual ~GameEnd() = default;

    // Connects the game's one socket (closing an earlier one) with a blocking
    // connect. "ok", or the name of the error the game saw.
    virtual std::string Connect(const std::string& address, uint16_t port) = 0;
    virtual bool Send(const std::string& bytes) = 0;
    // One whole W3GS frame, or empty when the connection closed or nothing
    // came in time.
    virtual std::string ReceiveFrame() = 0;
    virtual void Close() = 0;

    // What a refused connect reports on this system.
    virtual std::string RefusedName() const = 0;
    // Files, sockets and other handles the game's process holds open now.
    virtual std::size_t OpenHandles() const = 0;
};
