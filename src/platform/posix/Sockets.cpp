#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ErrorNumbers.h"
#include "Handshake.h"

namespace platform {
namespace {

int Fd(SocketHandle handle) {
    return static_cast<int>(handle);
}

sockaddr_in ToSystem(const SocketAddress& address) {
    sockaddr_in record;
    std::memcpy(&record, &address, sizeof record);
    return record;
}

// Keeps the handles whose poll record satisfies ready(record). poll rather
// than select: a game process may hold descriptors above FD_SETSIZE.
template <typename Ready>
int Wait(SocketSet& set, short events, uint32_t timeoutMicroseconds, Ready ready) {
    pollfd fds[SocketSet::kCapacity];
    const std::size_t count = set.Size();
    for (std::size_t i = 0; i < count; ++i) {
        fds[i].fd = Fd(set.At(i));
        fds[i].events = events;
        fds[i].revents = 0;
    }
    // Round up so a wait of less than a millisecond still waits.
    const int timeoutMs = static_cast<int>((uint64_t{timeoutMicroseconds} + 999) / 1000);
    const int result = poll(fds, count, timeoutMs);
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
    close(Fd(handle));
}

void SetNonBlocking(SocketHandle handle) {
    const int flags = fcntl(Fd(handle), F_GETFL, 0);
    if (flags >= 0) {
        fcntl(Fd(handle), F_SETFL, flags | O_NONBLOCK);
    }
}

void SetNoDelay(SocketHandle handle, bool on) {
    const int value = on ? 1 : 0;
    setsockopt(Fd(handle), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

void SetReuseAddress(SocketHandle handle) {
    const int value = 1;
    setsockopt(Fd(handle), SOL_SOCKET, SO_REUSEADDR, &value, sizeof value);
}

void SetAbortiveClose(SocketHandle handle) {
    const linger value{1, 0};
    setsockopt(Fd(handle), SOL_SOCKET, SO_LINGER, &value, sizeof value);
}

int Bind(SocketHandle handle, const SocketAddress& address) {
    const sockaddr_in record = ToSystem(address);
    return bind(Fd(handle), reinterpret_cast<const sockaddr*>(&record), sizeof record) == 0 ? 0
                                                                                            : -1;
}

int Listen(SocketHandle handle, int backlog) {
    return listen(Fd(handle), backlog) == 0 ? 0 : -1;
}

SocketHandle Accept(SocketHandle handle, SocketAddress* peer) {
    sockaddr_in record{};
    socklen_t length = sizeof record;
    const int fd = accept(Fd(handle), reinterpret_cast<sockaddr*>(&record), &length);
    if (fd < 0) {
        return kInvalidSocket;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    std::memcpy(peer, &record, sizeof *peer);
    return fd;
}

int Connect(SocketHandle handle, const SocketAddress& address) {
    const sockaddr_in record = ToSystem(address);
    return connect(Fd(handle), reinterpret_cast<const sockaddr*>(&record), sizeof record) == 0 ? 0
                                                                                               : -1;
}

int Send(SocketHandle handle, const void* data, int size) {
    // A peer that has gone must give an error, not SIGPIPE: the signal would
    // end the game's process.
    const ssize_t sent = send(Fd(handle), data, static_cast<size_t>(size), MSG_NOSIGNAL);
    return sent < 0 ? -1 : static_cast<int>(sent);
}

int Receive(SocketHandle handle, void* buffer, int size) {
    const ssize_t received = recv(Fd(handle), buffer, static_cast<size_t>(size), 0);
    return received < 0 ? -1 : static_cast<int>(received);
}

void ShutdownBoth(SocketHandle handle) {
    shutdown(Fd(handle), SHUT_RDWR);
}

int LastSocketError() {
    return ToSocketErrorNumber(errno);
}

bool LocalAddress(SocketHandle handle, SocketAddress* address) {
    sockaddr_in record{};
    socklen_t length = sizeof record;
    if (getsockname(Fd(handle), reinterpret_cast<sockaddr*>(&record), &length) != 0) {
        return false;
    }
    std::memcpy(address, &record, sizeof *address);
    return true;
}

uint32_t ParseIPv4(const std::string& text) {
    return inet_addr(text.c_str());
}

bool ResolveIPv4(const std::string& host, uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0 || results == nullptr) {
        return false;
    }
    *address = reinterpret_cast<const sockaddr_in*>(results->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(results);
    return true;
}

uint16_t HostToNetwork16(uint16_t value) {
    return htons(value);
}
uint16_t NetworkToHost16(uint16_t value) {
    return ntohs(value);
}

int WaitReadable(SocketSet& set, uint32_t timeoutMicroseconds) {
    // Windows counts a closed or reset connection as readable; so do we.
    return Wait(set, POLLIN, timeoutMicroseconds, [](const pollfd& record) {
        return (record.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    });
}

int WaitWritable(SocketSet& set, uint32_t timeoutMicroseconds) {
    // As on Windows: a connect that failed is not writable (it is reported in
    // the exception set, which nobody watches), but one that completed is,
    // even when it has been reset since; the reset shows on the next receive.
    return Wait(set, POLLOUT, timeoutMicroseconds, [](const pollfd& record) {
        if ((record.revents & POLLOUT) == 0) {
            return false;
        }
        return (record.revents & (POLLERR | POLLHUP)) == 0 || HandshakeCompleted(record.fd);
    });
}

bool ConnectFailed(SocketHandle handle) {
    pollfd record{Fd(handle), POLLOUT, 0};
    if (poll(&record, 1, 0) <= 0) {
        return false;
    }
    return (record.revents & (POLLERR | POLLHUP)) != 0 && !HandshakeCompleted(record.fd);
}

}  // namespace platform
