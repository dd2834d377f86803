/*
 * Puts Winsock behind the platform's own socket calls, turning its error values into -1 or
 * kInvalidSocket. StartSocketLibrary must succeed before the other calls, and each success is to
 * be matched by one StopSocketLibrary. The waiting calls copy the caller's sets into fd_sets, run
 * select, and cut the caller's sets down to the sockets that are ready.
 */
#include "platform/Sockets.h"

// Brings winsock2.h, which must come before windows.h.
#include "SystemSockets.h"
// After winsock2.h.
#include <windows.h>

#include <cstring>

namespace platform {
namespace {

// Gives the number of ready sockets, 0 on timeout, or -1 on failure, when the set keeps all its
// sockets. Both sleeps round up to whole milliseconds: 1500 microseconds become 2, and a timeout
// of 1 does not turn into no wait.
int Wait(SocketSet& set, bool forWriting, uint32_t timeoutMicroseconds) {
    if (set.Size() == 0) {
        // Winsock's select fails at once on empty sets; wait as it would.
        Sleep((timeoutMicroseconds + 999) / 1000);
        return 0;
    }
    fd_set fds;
    FD_ZERO(&fds);
    for (std::size_t i = 0; i < set.Size(); ++i) {
        FD_SET(Native(set.At(i)), &fds);
    }
    timeval timeout{0, static_cast<long>(timeoutMicroseconds)};
    // The timeout is split because tv_usec holds only the part below a second: 2500000 gives 2
    // seconds and 500000 microseconds.
    timeout.tv_sec = static_cast<long>(timeoutMicroseconds / 1000000u);
    timeout.tv_usec = static_cast<long>(timeoutMicroseconds % 1000000u);
    // Winsock ignores the first argument, so 1 serves for a set of any size.
    const int result =
        select(1, forWriting ? nullptr : &fds, forWriting ? &fds : nullptr, nullptr, &timeout);
    if (result == SOCKET_ERROR) {
        // A failed select returns at once (WSANOTINITIALISED once the game
        // has called WSACleanup more often than WSAStartup): without the
        // wait the caller's polling loop would spin at a whole core.
        Sleep((timeoutMicroseconds + 999) / 1000);
        return -1;
    }
    // select has left only the ready sockets in fds; after a timeout it is empty, and so the
    // caller's set becomes empty too. A caller that waits again must fill its set anew.
    set.RetainIf([&](std::size_t i) { return FD_ISSET(Native(set.At(i)), &fds) != 0; });
    return static_cast<int>(set.Size());
}

}  // namespace

bool StartSocketLibrary() {
    WSADATA data;
    // Winsock counts successful startups, so a WSACleanup here ends only this module's share while
    // others in the process still hold theirs.
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void StopSocketLibrary() {
    WSACleanup();
}

SocketHandle OpenSocket(int type) {
    const SOCKET s = socket(AF_INET, type, 0);
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

void CloseSocket(SocketHandle handle) {
    closesocket(Native(handle));
}

void SetNonBlocking(SocketHandle handle) {
    // Any value but zero turns non-blocking mode on; calls that would wait then fail at once with
    // WSAEWOULDBLOCK.
    u_long on = 1;
    ioctlsocket(Native(handle), FIONBIO, &on);
}

void SetNoDelay(SocketHandle handle, bool on) {
    // With the option on, small packets go out at once instead of being held back to be joined
    // with later ones.
    const int value = on ? 1 : 0;
    setsockopt(Native(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&value),
               sizeof value);
}

void SetReuseAddress(SocketHandle handle) {
    const int value = 1;
    setsockopt(Native(handle), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&value),
               sizeof value);
}

void SetListenerAddressUse(SocketHandle handle) {
    // On Windows SO_REUSEADDR would let another socket bind the same port; exclusive use keeps the
    // listener's port to itself. It must be set before bind.
    const int value = 1;
    setsockopt(Native(handle), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&value), sizeof value);
}

void SetAbortiveClose(SocketHandle handle) {
    // Linger on with a time of 0 makes closesocket drop unsent data and reset the connection
    // instead of closing it in the normal way.
    const linger value{1, 0};
    setsockopt(Native(handle), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&value),
               sizeof value);
}

// peer is written only when a connection was accepted; on failure it keeps its old content.
SocketHandle Accept(SocketHandle handle, SocketAddress* peer) {
    sockaddr_in record{};
    AddressLength length = sizeof record;
    const SOCKET s = accept(Native(handle), reinterpret_cast<sockaddr*>(&record), &length);
    if (s == INVALID_SOCKET) {
        return kInvalidSocket;
    }
    std::memcpy(peer, &record, sizeof *peer);
    return static_cast<SocketHandle>(s);
}

// The result may be less than size, and the caller must then send the rest itself.
int Send(SocketHandle handle, const void* data, int size) {
    const int sent = send(Native(handle), static_cast<const char*>(data), size, 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

// On a stream socket 0 means the peer has closed its side, which differs from the -1 of a failure.
int Receive(SocketHandle handle, void* buffer, int size) {
    const int received = recv(Native(handle), static_cast<char*>(buffer), size, 0);
    return received == SOCKET_ERROR ? -1 : received;
}

// Ends traffic both ways but keeps the handle, which still needs CloseSocket.
void ShutdownBoth(SocketHandle handle) {
    shutdown(Native(handle), SD_BOTH);
}

// Read it right after the failed call, on the same thread, before another system call replaces the
// value.
int LastSocketError() {
    return static_cast<int>(GetLastError());
}

int WaitReadable(SocketSet& set, uint32_t timeoutMicroseconds) {
    return Wait(set, false, timeoutMicroseconds);
}

int WaitWritable(SocketSet& set, uint32_t timeoutMicroseconds) {
    return Wait(set, true, timeoutMicroseconds);
}

int WaitReady(SocketSet& readSet, SocketSet& writeSet, uint32_t timeoutMicroseconds) {
    // select accepts one empty set as long as the other holds a socket, so only the case of two
    // empty sets is handled here.
    if (readSet.Size() + writeSet.Size() == 0) {
        Sleep((timeoutMicroseconds + 999) / 1000);
        return 0;
    }
    fd_set readFds;
    fd_set writeFds;
    FD_ZERO(&readFds);
    FD_ZERO(&writeFds);
    for (std::size_t i = 0; i < readSet.Size(); ++i) {
        FD_SET(Native(readSet.At(i)), &readFds);
    }
    for (std::size_t i = 0; i < writeSet.Size(); ++i) {
        FD_SET(Native(writeSet.At(i)), &writeFds);
    }
    timeval timeout{};
    timeout.tv_sec = static_cast<long>(timeoutMicroseconds / 1000000u);
    timeout.tv_usec = static_cast<long>(timeoutMicroseconds % 1000000u);
    if (select(1, &readFds, &writeFds, nullptr, &timeout) == SOCKET_ERROR) {
        // As in Wait: a failed select must not let the caller spin.
        Sleep((timeoutMicroseconds + 999) / 1000);
        return -1;
    }
    readSet.RetainIf([&](std::size_t i) { return FD_ISSET(Native(readSet.At(i)), &readFds) != 0; });
    writeSet.RetainIf(
        [&](std::size_t i) { return FD_ISSET(Native(writeSet.At(i)), &writeFds) != 0; });
    // A socket that is ready in both sets counts twice.
    return static_cast<int>(readSet.Size() + writeSet.Size());
}

bool ConnectFailed(SocketHandle handle) {
    // Windows reports a failed connect in the exception set only.
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(Native(handle), &fds);
    // A zero timeout makes this a poll: a connect still in progress gives 0, hence false.
    timeval timeout{0, 0};
    return select(1, nullptr, nullptr, &fds, &timeout) > 0;
}

}  // namespace platform
