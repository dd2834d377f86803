/*
 * Runs non-blocking sockets through loops that wait in short slices until the socket is ready or a
 * deadline passes, so a test can use them like blocking calls with a limit. A peer gets its socket
 * from a connect, from BindLoopback or from a listener's Accept, and owns it until it is closed,
 * moved away or released. Failures come back as false, a short string or a closed peer, not as
 * exceptions of their own.
 */
#include "support/LoopbackPeer.h"

#include <algorithm>

#include "platform/Clock.h"
#include "support/SocketSetup.h"

namespace {

// The longest single wait; a deadline is checked between waits, so it can be overrun by about this
// much.
constexpr uint32_t kPollMicroseconds = 2000;

uint32_t Now() {
    return platform::MonotonicMilliseconds();
}

// Unsigned subtraction stays right when the counter wraps: from 4294967290 to 10 is 16 ms. A
// timeout of 0 has expired at once.
bool Expired(uint32_t start, uint32_t timeoutMs) {
    return Now() - start >= timeoutMs;
}

// A failed wait looks the same as one that ran out, so callers simply try again until their
// deadline.
bool WaitFor(platform::SocketHandle handle, bool writable, uint32_t microseconds) {
    platform::SocketSet set;
    set.Add(handle);
    const int ready = writable ? platform::WaitWritable(set, microseconds)
                               : platform::WaitReadable(set, microseconds);
    return ready > 0;
}

}  // namespace

// The socket held so far is closed before the other's is taken over; without the self check, a
// self-move would close the very socket it should keep.
LoopbackPeer& LoopbackPeer::operator=(LoopbackPeer&& other) noexcept {
    if (this != &other) {
        Close();
        handle = other.handle;
        bound = other.bound;
        other.handle = platform::kInvalidSocket;
        other.bound = false;
    }
    return *this;
}

bool LoopbackPeer::BindLoopback() {
    Close();
    handle = platform::OpenSocket(platform::kSocketTypeStream);
    if (handle == platform::kInvalidSocket) {
        return false;
    }
    // Its port, left waiting out its time after the test, must not keep a
    // later test from listening there.
    platform::SetReuseAddress(handle);
    if (platform::Bind(handle, MakeAddress("127.0.0.1", 0)) != 0) {
        Close();
        return false;
    }
    bound = true;
    return true;
}

platform::SocketAddress LoopbackPeer::LocalAddress() const {
    platform::SocketAddress local{};
    if (IsOpen() && !platform::LocalAddress(handle, &local)) {
        local = platform::SocketAddress{};
    }
    return local;
}

bool LoopbackPeer::ConnectTo(const std::string& address, uint16_t port, uint32_t timeoutMs) {
    if (!bound) {
        Close();
        handle = platform::OpenSocket(platform::kSocketTypeStream);
    }
    // Cleared before the attempt, so the bound socket serves one connect only and the next call
    // opens a fresh one.
    bound = false;
    if (handle == platform::kInvalidSocket) {
        return false;
    }
    platform::SetNonBlocking(handle);
    platform::SetNoDelay(handle, true);
    if (platform::Connect(handle, MakeAddress(address, port)) == 0) {
        return true;
    }
    const int error = platform::LastSocketError();
    // These two errors mean the connect is still under way; others end the attempt at once.
    if (error != platform::kErrorWouldBlock && error != platform::kErrorInProgress) {
        Close();
        return false;
    }
    const uint32_t start = Now();
    while (!Expired(start, timeoutMs)) {
        if (WaitFor(handle, true, kPollMicroseconds)) {
            return true;
        }
    }
    Close();
    return false;
}

// The deadline is looked at only when a send makes no progress, so a steady transfer may run past
// it. On false, part of the bytes may already have gone out.
bool LoopbackPeer::SendAll(const std::string& bytes, uint32_t timeoutMs) {
    std::size_t offset = 0;
    const uint32_t start = Now();
    while (offset < bytes.size()) {
        const int sent =
            platform::Send(handle, bytes.data() + offset, static_cast<int>(bytes.size() - offset));
        if (sent > 0) {
            offset += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && platform::LastSocketError() != platform::kErrorWouldBlock) {
            return false;
        }
        if (Expired(start, timeoutMs)) {
            return false;
        }
        WaitFor(handle, true, kPollMicroseconds);
    }
    return true;
}

// A timeout, a close and an error all show only as a result shorter than count.
std::string LoopbackPeer::ReceiveExactly(std::size_t count, uint32_t timeoutMs) {
    std::string result;
    const uint32_t start = Now();
    while (result.size() < count && !Expired(start, timeoutMs)) {
        if (!WaitFor(handle, false, kPollMicroseconds)) {
            continue;
        }
        char buffer[4096];
        // Asking for no more than is missing leaves later bytes in the socket for the next read:
        // 5000 bytes are asked for as at most 4096, then the rest.
        const std::size_t want = std::min(sizeof buffer, count - result.size());
        const int received = platform::Receive(handle, buffer, static_cast<int>(want));
        if (received > 0) {
            result.append(buffer, static_cast<std::size_t>(received));
        } else if (received == 0 || platform::LastSocketError() != platform::kErrorWouldBlock) {
            break;
        }
    }
    return result;
}

// Keeps collecting for the whole wait even after data came; only a close or an error ends it
// sooner.
std::string LoopbackPeer::ReceiveAvailable(uint32_t waitMs) {
    std::string result;
    const uint32_t start = Now();
    while (!Expired(start, waitMs)) {
        if (!WaitFor(handle, false, kPollMicroseconds)) {
            continue;
        }
        char buffer[4096];
        const int received = platform::Receive(handle, buffer, sizeof buffer);
        if (received <= 0) {
            break;
        }
        result.append(buffer, static_cast<std::size_t>(received));
    }
    return result;
}

// Data that arrives before the end is read and thrown away, since the close shows only once it is
// drained.
bool LoopbackPeer::WaitClosed(uint32_t timeoutMs) {
    const uint32_t start = Now();
    while (!Expired(start, timeoutMs)) {
        if (!WaitFor(handle, false, kPollMicroseconds)) {
            continue;
        }
        char buffer[4096];
        const int received = platform::Receive(handle, buffer, sizeof buffer);
        if (received == 0) {
            return true;
        }
        if (received < 0 && platform::LastSocketError() != platform::kErrorWouldBlock) {
            return true;
        }
    }
    return false;
}

void LoopbackPeer::Reset() {
    if (IsOpen()) {
        // Must be set before the close, which otherwise ends the connection in the ordinary way.
        platform::SetAbortiveClose(handle);
    }
    Close();
}

void LoopbackPeer::Close() {
    if (IsOpen()) {
        platform::CloseSocket(handle);
        handle = platform::kInvalidSocket;
    }
    bound = false;
}

bool LoopbackListener::Listen(const std::string& address, uint16_t wantedPort, int backlog) {
    Close();
    handle = OpenListeningSocket(address, wantedPort, backlog, &port);
    return handle != platform::kInvalidSocket;
}

LoopbackPeer LoopbackListener::Accept(uint32_t timeoutMs) {
    const uint32_t start = Now();
    while (!Expired(start, timeoutMs)) {
        if (!WaitFor(handle, false, kPollMicroseconds)) {
            continue;
        }
        platform::SocketAddress peer{};
        const platform::SocketHandle accepted = platform::Accept(handle, &peer);
        // A connection reported as waiting may be gone by the time it is accepted; the loop then
        // waits for another.
        if (accepted != platform::kInvalidSocket) {
            platform::SetNonBlocking(accepted);
            platform::SetNoDelay(accepted, true);
            return LoopbackPeer(accepted);
        }
    }
    return LoopbackPeer();
}

void LoopbackListener::DropWaiting() {
    platform::SocketAddress peer{};
    platform::SocketHandle waiting;
    // Ends at the first accept that yields no socket, so the listener must be one whose accept
    // does not wait.
    while ((waiting = platform::Accept(handle, &peer)) != platform::kInvalidSocket) {
        LoopbackPeer(waiting).Reset();
    }
}

// The port number is kept, so Port still tells the last one after closing.
void LoopbackListener::Close() {
    if (handle != platform::kInvalidSocket) {
        platform::CloseSocket(handle);
        handle = platform::kInvalidSocket;
    }
}

uint16_t UnusedPort(const std::string& address) {
    LoopbackListener listener;
    if (!listener.Listen(address, 0)) {
        return 0;
    }
    // The port is read before the listener's destructor frees it; from then on another socket may
    // take it.
    return listener.Port();
}
