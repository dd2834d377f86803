// Plain blocking loopback sockets for the bench's game and host-bot ends, and
// a reader that cuts their byte streams into framed packets. Linux only: the
// bench measures the relay on this machine's loopback.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "sim-common/ReferenceWire.h"
#include "util/ByteArray.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// Microseconds between two instants.
double Micros(Clock::time_point from, Clock::time_point to);

// An owned socket descriptor, closed on destruction.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd(fd) {}
    ~Fd() { Close(); }
    Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int Get() const { return fd; }
    bool IsOpen() const { return fd >= 0; }
    void Close();

private:
    int fd = -1;
};

// A listening socket on address:port (0: any free port).
Fd ListenOn(const std::string& address, uint16_t port = 0);
uint16_t LocalPort(const Fd& socket);
// Waits up to timeoutMs for a connection; closed Fd on time-out.
Fd AcceptWithin(const Fd& listener, int timeoutMs);
// Connects with no-delay on, retrying refused attempts until timeoutMs. With
// beforeConnect, each attempt's socket is first bound to 127.0.0.1 and its
// port handed over, as the redirection does for a game socket.
Fd ConnectTo(const std::string& address, uint16_t port, int timeoutMs = 5000,
             const std::function<void(uint16_t localPort)>& beforeConnect = nullptr);
// A port on which nothing listens right now.
uint16_t FreePort(const std::string& address);

bool SendAll(const Fd& socket, const ByteArray& bytes);

// Framed packets from one socket, cut by the reference wire.
class PacketReader {
public:
    explicit PacketReader(const Fd& socket) : socket(socket) {}
    // The next whole packet, waiting up to timeoutMs; false on time-out or
    // when the peer closed.
    bool Next(ByteArray& packet, int timeoutMs = 5000);
    // The next packet with this header and id, dropping the others.
    bool NextOf(uint8_t header, uint8_t id, ByteArray& packet, int timeoutMs = 5000);
    // Forgets what was read but not yet taken (the socket was replaced).
    void Clear();

private:
    const Fd& socket;
    std::string buffer;
    std::deque<ByteArray> cut;
};

// A packet of exactly `size` bytes whose last four bytes carry `number`
// (wire::ReadTrailingNumber reads it).
ByteArray Numbered(uint8_t header, uint8_t id, uint32_t number, std::size_t size);

}  // namespace bench
