#include "platform/Sockets.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ErrorNumbers.h"
#include "Handshake.h"
#include "SystemSockets.h"

namespace platform {
namespace {

// Rounded up so a wait of less than a millisecond still waits.
int TimeoutMilliseconds(uint32_t timeoutMicroseconds) {
    return static_cast<int>((uint64_t{timeoutMicroseconds} + 999) / 1000);
}

// Windows counts a closed or reset connection as readable; so do we.
bool ReadReady(const pollfd& record) {
    return (record.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

// As on Windows: a connect that failed is not writable (it is reported in
// the exception set, which nobody watches), but one that completed is, even
// when it has been reset since; the reset shows on the next receive.
bool WriteReady(const pollfd& record) {
    if ((record.revents & POLLOUT) == 0) {
        return false;
    }
    return (record.revents & (POLLERR | POLLHUP)) == 0 || HandshakeCompleted(record.fd);
}

// Keeps the handles whose poll record satisfies ready(record). poll rather
// than select: a game process may hold descriptors above FD_SETSIZE.
template <typename Ready>
int Wait(SocketSet& set, short events, uint32_t timeoutMicroseconds, Ready ready) {
    pollfd fds[SocketSet::kCapacity];
    const std::size_t count = set.Size();
    for (std::size_t i = 0; i < count; ++i) {
        fds[i].fd = Native(set.At(i));
        fds[i].events = events;
        fds[i].revents = 0;
    }
    const int result = poll(fds, count, TimeoutMilliseconds(timeoutMicroseconds));
    if (result < 0) {
        return -1;
    }
    set.RetainIf([&](std::size_t i) { return ready(fds[i]); });
    return static_cast<int>(set.Size());
}

}  // namespace

bool StartSocketLibrary() {
    return true;
}

void StopSocketLibrary() {}

SocketHandle OpenSocket(int type) {
    const int fd = socket(AF_INET, type == kSocketTypeStream ? SOCK_STREAM : type, 0);
    if (fd < 0) {
        return kInvalidSocket;
    }
    // The game may start other programs; they must not inherit our sockets.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

void CloseSocket(SocketHandle handle) {
    close(Native(handle));
}

void SetNonBlocking(SocketHandle handle) {
    const int flags = fcntl(Native(handle), F_GETFL, 0);
    if (flags >= 0) {
        fcntl(Native(handle), F_SETFL, flags | O_NONBLOCK);
    }
}

void SetNoDelay(SocketHandle handle, bool on) {
    const int value = on ? 1 : 0;
    setsockopt(Native(handle), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

void SetReuseAddress(SocketHandle handle) {
    const int value = 1;
    setsockopt(Native(handle), SOL_SOCKET, SO_REUSEADDR, &value, sizeof value);
}

void SetListenerAddressUse(SocketHandle handle) {
    SetReuseAddress(handle);
}

void SetAbortiveClose(SocketHandle handle) {
    const linger value{1, 0};
    setsockopt(Native(handle), SOL_SOCKET, SO_LINGER, &value, sizeof value);
}

SocketHandle Accept(SocketHandle handle, SocketAddress* peer) {
    sockaddr_in record{};
    AddressLength length = sizeof record;
    const int fd = accept(Native(handle), reinterpret_cast<sockaddr*>(&record), &length);
    if (fd < 0) {
        return kInvalidSocket;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    std::memcpy(peer, &record, sizeof *peer);
    return fd;
}

int Send(SocketHandle handle, const void* data, int size) {
    // A peer that has gone must give an error, not SIGPIPE: the signal would
    // end the game's process.
    const ssize_t sent = send(Native(handle), data, static_cast<size_t>(size), MSG_NOSIGNAL);
    return sent < 0 ? -1 : static_cast<int>(sent);
}

int Receive(SocketHandle handle, void* buffer, int size) {
    const ssize_t received = recv(Native(handle), buffer, static_cast<size_t>(size), 0);
    return received < 0 ? -1 : static_cast<int>(received);
}

void ShutdownBoth(SocketHandle handle) {
    shutdown(Native(handle), SHUT_RDWR);
}

int LastSocketError() {
    return ToSocketErrorNumber(errno);
}

int WaitReadable(SocketSet& set, uint32_t timeoutMicroseconds) {
    return Wait(set, POLLIN, timeoutMicroseconds, &ReadReady);
}

int WaitWritable(SocketSet& set, uint32_t timeoutMicroseconds) {
    return Wait(set, POLLOUT, timeoutMicroseconds, &WriteReady);
}

int WaitReady(SocketSet& readSet, SocketSet& writeSet, uint32_t timeoutMicroseconds) {
    pollfd fds[2 * SocketSet::kCapacity];
    const std::size_t reads = readSet.Size();
    const std::size_t writes = writeSet.Size();
    for (std::size_t i = 0; i < reads; ++i) {
        fds[i] = pollfd{Native(readSet.At(i)), POLLIN, 0};
    }
    for (std::size_t i = 0; i < writes; ++i) {
        fds[reads + i] = pollfd{Native(writeSet.At(i)), POLLOUT, 0};
    }
    if (poll(fds, reads + writes, TimeoutMilliseconds(timeoutMicroseconds)) < 0) {
        return -1;
    }
    readSet.RetainIf([&](std::size_t i) { return ReadReady(fds[i]); });
    writeSet.RetainIf([&](std::size_t i) { return WriteReady(fds[reads + i]); });
    return static_cast<int>(readSet.Size() + writeSet.Size());
}

bool ConnectFailed(SocketHandle handle) {
    pollfd record{Native(handle), POLLOUT, 0};
    if (poll(&record, 1, 0) <= 0) {
        return false;
    }
    return (record.revents & (POLLERR | POLLHUP)) != 0 && !HandshakeCompleted(record.fd);
}

}  // namespace platform
