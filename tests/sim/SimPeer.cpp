/*
 * Moves bytes between two string buffers and one stream socket, as far as the socket goes along in
 * each call. Flush drains the outbox and Read fills the inbox; both return at a transient error,
 * to be called again later, and share the ended flag, which stops both. ConnectTo makes its socket
 * non-blocking, while a handle given to a constructor is used as it is. The object owns its
 * handle, so moves and Close leave the invalid value behind.
 */
#include "SimPeer.h"

#include "support/SocketSetup.h"

namespace {

// Not connected yet: a non-blocking connect whose handshake is still going.
constexpr int kErrorNotConnected = 10057;

bool Transient(int error) {
    return error == platform::kErrorWouldBlock || error == platform::kErrorInProgress ||
           error == kErrorNotConnected;
}

}  // namespace

SimPeer::SimPeer(SimPeer&& other) noexcept
    : handle(other.handle),
      farEnd(other.farEnd),
      bound(other.bound),
      outbox(std::move(other.outbox)),
      inbox(std::move(other.inbox)),
      ended(other.ended),
      endedInOrder(other.endedInOrder),
      bytesSent(other.bytesSent) {
    // Otherwise both destructors would close the same socket.
    other.handle = platform::kInvalidSocket;
}

SimPeer& SimPeer::operator=(SimPeer&& other) noexcept {
    // Assigning to itself would otherwise close the live connection.
    if (this != &other) {
        Close();
        handle = other.handle;
        farEnd = other.farEnd;
        bound = other.bound;
        outbox = std::move(other.outbox);
        inbox = std::move(other.inbox);
        ended = other.ended;
        endedInOrder = other.endedInOrder;
        bytesSent = other.bytesSent;
        other.handle = platform::kInvalidSocket;
    }
    return *this;
}

bool SimPeer::BindLoopback(platform::SocketAddress* local) {
    Close();
    handle = platform::OpenSocket(platform::kSocketTypeStream);
    if (handle == platform::kInvalidSocket) {
        return false;
    }
    // Port 0 lets the system pick a free port, so the address has to be read back afterwards.
    if (platform::Bind(handle, MakeAddress("127.0.0.1", 0)) != 0 ||
        !platform::LocalAddress(handle, local)) {
        Close();
        return false;
    }
    bound = true;
    return true;
}

bool SimPeer::ConnectTo(const std::string& address, uint16_t port) {
    if (!bound) {
        Close();
        handle = platform::OpenSocket(platform::kSocketTypeStream);
        if (handle == platform::kInvalidSocket) {
            return false;
        }
    }
    // The bound socket serves one connect; a further call opens a fresh one.
    bound = false;
    platform::SetNonBlocking(handle);
    platform::SetNoDelay(handle, true);
    if (platform::Connect(handle, MakeAddress(address, port)) == 0 ||
        Transient(platform::LastSocketError())) {
        return true;
    }
    Close();
    return false;
}

void SimPeer::Flush() {
    while (IsOpen() && !ended && !outbox.empty()) {
        const int sent = platform::Send(handle, outbox.data(), static_cast<int>(outbox.size()));
        if (sent > 0) {
            // A short send keeps the rest: of 10 bytes with 4 taken, 6 stay queued and
            // BytesQueued() still gives 10.
            outbox.erase(0, static_cast<std::size_t>(sent));
            bytesSent += static_cast<uint64_t>(sent);
            continue;
        }
        if (sent < 0 && !Transient(platform::LastSocketError())) {
            ended = true;
        }
        return;
    }
}

void SimPeer::Read() {
    while (IsOpen() && !ended) {
        char chunk[16384];
        const int count = platform::Receive(handle, chunk, sizeof chunk);
        if (count > 0) {
            inbox.append(chunk, static_cast<std::size_t>(count));
            continue;
        }
        if (count == 0 || !Transient(platform::LastSocketError())) {
            ended = true;
            // Zero bytes means an orderly close; a lasting error leaves this false.
            endedInOrder = count == 0;
        }
        return;
    }
}

void SimPeer::Close() {
    if (IsOpen()) {
        platform::CloseSocket(handle);
        handle = platform::kInvalidSocket;
    }
    // The inbox and the end flags stay, so what arrived can still be read after closing.
    bound = false;
    outbox.clear();
}

void SimPeer::Reset() {
    if (IsOpen()) {
        // Must come before Close, which gives up the handle.
        platform::SetAbortiveClose(handle);
    }
    Close();
}

bool SimPeer::Ends(platform::SocketAddress* local, platform::SocketAddress* remote) const {
    // A zero family marks a peer built without a far end.
    if (!IsOpen() || farEnd.family == 0 || !platform::LocalAddress(handle, local)) {
        return false;
    }
    *remote = farEnd;
    return true;
}
