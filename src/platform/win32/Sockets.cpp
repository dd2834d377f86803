#include "platform/Sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <cstring>

namespace platform {
namespace {

SOCKET Sock(SocketHandle handle) {
    return static_cast<SOCKET>(handle);
}

sockaddr_in ToSystem(const SocketAddress& address) {
    sockaddr_in record;
    std::memcpy(&record, &address, sizeof record);
    return record;
}

int Wait(SocketSet& set, bool forWriting, uint32_t timeoutMicroseconds) {
    if (set.Size() == 0) {
        // Winsock's select fails at once on empty sets; wait as it would.
        Sleep((timeoutMicroseconds + 999) / 1000);
        return 0;
    }
    fd_set fds;
    FD_ZERO(&fds);
    for (std::size_t i = 0; i < set.Size(); ++i) {
        FD_SET(Sock(set.At(i)), &fds);
    }
    timeval timeout{0, static_cast<long>(timeoutMicroseconds)};
    timeout.tv_sec = static_cast<long>(timeoutMicroseconds / 1000000u);
    timeout.tv_usec = static_cast<long>(timeoutMicroseconds % 1000000u);
    const int result =
        select(1, forWriting ? nullptr : &fds, forWriting ? &fds : nullptr, nullptr, &timeout);
    if (result == SOCKET_ERROR) {
        // A failed select returns at once (WSANOTINITIALISED once the game
        // has called WSACleanup more often than WSAStartup): without the
        // wait the caller's polling loop would spin at a whole core.
        Sleep((timeoutMicroseconds + 999) / 1000);
        return -1;
    }
    set.RetainIf([&](std::size_t i) { return FD_ISSET(Sock(set.At(i)), &fds) != 0; });
    return static_cast<int>(set.Size());
}

}  // namespace

bool StartSocketLibrary() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SocketHandle OpenSocket(int type) {
    const SOCKET s = socket(AF_INET, type, 0);
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

void CloseSocket(SocketHandle handle) {
    closesocket(Sock(handle));
}

void SetNonBlocking(SocketHandle handle) {
    u_long on = 1;
    ioctlsocket(Sock(handle), FIONBIO, &on);
}

void SetNoDelay(SocketHandle handle, bool on) {
    const int value = on ? 1 : 0;
    setsockopt(Sock(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&value),
               sizeof value);
}

void SetReuseAddress(SocketHandle handle) {
    const int value = 1;
    setsockopt(Sock(handle), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&value),
               sizeof value);
}

void SetAbortiveClose(SocketHandle handle) {
    const linger value{1, 0};
    setsockopt(Sock(handle), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&value),
               sizeof value);
}

int Bind(SocketHandle handle, const SocketAddress& address) {
    const sockaddr_in record = ToSystem(address);
    return bind(Sock(handle), reinterpret_cast<const sockaddr*>(&record), sizeof record) == 0 ? 0
                                                                                              : -1;
}

int Listen(SocketHandle handle, int backlog) {
    return listen(Sock(handle), backlog) == 0 ? 0 : -1;
}

SocketHandle Accept(SocketHandle handle, SocketAddress* peer) {
    sockaddr_in record{};
    int length = sizeof record;
    const SOCKET s = accept(Sock(handle), reinterpret_cast<sockaddr*>(&record), &length);
    if (s == INVALID_SOCKET) {
        return kInvalidSocket;
    }
    std::memcpy(peer, &record, sizeof *peer);
    return static_cast<SocketHandle>(s);
}

int Connect(SocketHandle handle, const SocketAddress& address) {
    const sockaddr_in record = ToSystem(address);
    return connect(Sock(handle), reinterpret_cast<const sockaddr*>(&record), sizeof record) == 0
               ? 0
               : -1;
}

int Send(SocketHandle handle, const void* data, int size) {
    const int sent = send(Sock(handle), static_cast<const char*>(data), size, 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

int Receive(SocketHandle handle, void* buffer, int size) {
    const int received = recv(Sock(handle), static_cast<char*>(buffer), size, 0);
    return received == SOCKET_ERROR ? -1 : received;
}

void ShutdownBoth(SocketHandle handle) {
    shutdown(Sock(handle), SD_BOTH);
}

int LastSocketError() {
    return static_cast<int>(GetLastError());
}

bool LocalAddress(SocketHandle handle, SocketAddress* address) {
    sockaddr_in record{};
    int length = sizeof record;
    if (getsockname(Sock(handle), reinterpret_cast<sockaddr*>(&record), &length) != 0) {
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
    return Wait(set, false, timeoutMicroseconds);
}

int WaitWritable(SocketSet& set, uint32_t timeoutMicroseconds) {
    return Wait(set, true, timeoutMicroseconds);
}

bool ConnectFailed(SocketHandle handle) {
    // Windows reports a failed connect in the exception set only.
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(Sock(handle), &fds);
    timeval timeout{0, 0};
    return select(1, nullptr, nullptr, &fds, &timeout) > 0;
}

}  // namespace platform
