/*
 * Wraps IPv4 TCP sockets in owned descriptors and turns the received byte stream into whole
 * packets. Sockets come from ListenOn, AcceptWithin or ConnectTo, and a failure there comes back
 * as a closed Fd, so callers test IsOpen. PacketReader moves bytes from the socket into buffer,
 * cuts them into the cut queue and hands packets out from its front. It refers to the caller's Fd
 * object, so a socket moved into that Fd is read from then on, and Clear must drop the old
 * stream's leftovers.
 */
#include "bench/BenchNet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace bench {
namespace {

sockaddr_in Address(const std::string& address, uint16_t port) {
    sockaddr_in record{};
    record.sin_family = AF_INET;
    record.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &record.sin_addr);
    return record;
}

// True means that the next accept or recv has something to report, which may be a closed
// connection and not data. A timeout of 0 only looks and does not wait.
bool WaitReadable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, timeoutMs) > 0;
}

}  // namespace

double Micros(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far would leak if it were overwritten unclosed. Setting the
        // source to -1 below leaves a single owner, so the number is not closed twice.
        Close();
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

void Fd::Close() {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

Fd ListenOn(const std::string& address, uint16_t port) {
    Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in record = Address(address, port);
    if (bind(socket.Get(), reinterpret_cast<const sockaddr*>(&record), sizeof record) != 0 ||
        listen(socket.Get(), 16) != 0) {
        return Fd();
    }
    return socket;
}

// Reads back the port the kernel chose when a socket was bound to port 0.
uint16_t LocalPort(const Fd& socket) {
    sockaddr_in record{};
    socklen_t length = sizeof record;
    getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&record), &length);
    return ntohs(record.sin_port);
}

Fd AcceptWithin(const Fd& listener, int timeoutMs) {
    if (!WaitReadable(listener.Get(), timeoutMs)) {
        return Fd();
    }
    Fd accepted(accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    const int on = 1;
    // Without no-delay, small packets could be held back to be merged, which would show up as
    // latency.
    setsockopt(accepted.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return accepted;
}

Fd ConnectTo(const std::string& address, uint16_t port, int timeoutMs,
             const std::function<void(uint16_t localPort)>& beforeConnect) {
    const sockaddr_in record = Address(address, port);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        // Each attempt takes a new socket, so with beforeConnect the port changes too and the
        // callback runs again for every retry.
        Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (beforeConnect) {
            const sockaddr_in loopback = Address("127.0.0.1", 0);
            if (bind(socket.Get(), reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) !=
                0) {
                return Fd();
            }
            beforeConnect(LocalPort(socket));
        }
        if (connect(socket.Get(), reinterpret_cast<const sockaddr*>(&record), sizeof record) == 0) {
            return socket;
        }
        // A relay that is still starting refuses: try again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return Fd();
}

// The probing listener closes on return, so the port is merely free at that moment and should be
// used at once.
uint16_t FreePort(const std::string& address) {
    const Fd socket = ListenOn(address);
    return LocalPort(socket);
}

bool SendAll(const Fd& socket, const ByteArray& bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the process. A send may also be partial: if 1000 of 1400 bytes go out,
        // the next pass sends the remaining 400.
        const ssize_t sent =
            send(socket.Get(), bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        offset += static_cast<std::size_t>(sent);
    }
    return true;
}

bool PacketReader::Next(ByteArray& packet, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (cut.empty()) {
        // One receive can bring several packets. The extra ones wait in cut, and later calls
        // return them without touching the socket.
        wire::Cut taken = wire::TakeFrames(buffer, true);
        for (ByteArray& whole : taken.packets) {
            cut.push_back(std::move(whole));
        }
        if (!cut.empty()) {
            break;
        }
        // Nothing after a bad frame can be cut.
        if (taken.badFrame) {
            return false;
        }
        // Recomputed on each pass, so bytes that trickle in cannot stretch the wait beyond
        // timeoutMs.
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left < 0 || !WaitReadable(socket.Get(), left)) {
            return false;
        }
        char chunk[65536];
        const ssize_t received = recv(socket.Get(), chunk, sizeof chunk, 0);
        if (received <= 0) {
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(received));
    }
    packet = std::move(cut.front());
    cut.pop_front();
    return true;
}

void PacketReader::Clear() {
    buffer.clear();
    cut.clear();
}

// One deadline spans all dropped packets: after 1200 ms spent on others, a 5000 ms call has 3800
// ms left. What is dropped cannot be read again.
bool PacketReader::NextOf(uint8_t header, uint8_t id, ByteArray& packet, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left < 0 || !Next(packet, left)) {
            return false;
        }
        if (packet[0] == header && packet[1] == id) {
            return true;
        }
    }
}

ByteArray Numbered(uint8_t header, uint8_t id, uint32_t number, std::size_t size) {
    // Eight bytes are not filler: four of framing and four of number. A size of 24 gives 16 filler
    // bytes. The size must be at least 8, or the unsigned subtraction wraps.
    ByteArray payload(size - 8, 0x5A);
    AppendBytes(payload, number, false);
    return wire::Frame(header, id, payload);
}

}  // namespace bench
