// The platform's socket calls over the simulated network. Nothing here
// reaches the operating system's sockets.
#include "platform/Sockets.h"

#include <arpa/inet.h>

#include <thread>

#include "Network.h"

namespace platform {
namespace {

// Each thread its own last error, as errno and WSAGetLastError are.
thread_local int lastError = 0;

sim::Network& Net() {
    return sim::Network::Instance();
}

// The simulated network never waits in real time: what is not ready now
// could only become ready through another thread, which a yield lets run.
int Kept(int ready, uint32_t timeoutMicroseconds) {
    if (ready == 0 && timeoutMicroseconds > 0) {
        std::this_thread::yield();
    }
    return ready;
}

}  // namespace

bool StartSocketLibrary() {
    return true;
}

void StopSocketLibrary() {}

SocketHandle OpenSocket(int type) {
    if (type != kSocketTypeStream) {
        lastError = 10044;  // only stream sockets are simulated
        return kInvalidSocket;
    }
    return Net().Open();
}

void CloseSocket(SocketHandle handle) {
    Net().Close(handle);
}

// Every simulated socket is non-blocking, and there is no delay to turn off
// nor an address to reuse after a close.
void SetNonBlocking(SocketHandle) {}
void SetNoDelay(SocketHandle, bool) {}
void SetReuseAddress(SocketHandle) {}

void SetListenerAddressUse(SocketHandle) {}

void SetAbortiveClose(SocketHandle handle) {
    Net().SetAbortiveClose(handle);
}

int Bind(SocketHandle handle, const SocketAddress& address) {
    return Net().Bind(handle, address, &lastError);
}

int Listen(SocketHandle handle, int backlog) {
    return Net().Listen(handle, backlog, &lastError);
}

SocketHandle Accept(SocketHandle handle, SocketAddress* peer) {
    return Net().Accept(handle, peer, &lastError);
}

int Connect(SocketHandle handle, const SocketAddress& address) {
    return Net().Connect(handle, address, &lastError);
}

int Send(SocketHandle handle, const void* data, int size) {
    if (size < 0) {
        lastError = 10022;
        return -1;
    }
    return Net().Send(handle, static_cast<const char*>(data), static_cast<std::size_t>(size),
                      &lastError);
}

int Receive(SocketHandle handle, void* buffer, int size) {
    if (size < 0) {
        lastError = 10022;
        return -1;
    }
    return Net().Receive(handle, static_cast<char*>(buffer), static_cast<std::size_t>(size),
                         &lastError);
}

void ShutdownBoth(SocketHandle handle) {
    Net().Shutdown(handle);
}

int LastSocketError() {
    return lastError;
}

bool LocalAddress(SocketHandle handle, SocketAddress* address) {
    return Net().LocalAddress(handle, address);
}

bool ConnectFailed(SocketHandle handle) {
    return Net().ConnectFailed(handle);
}

// No name service in the simulated world: dotted text and "localhost" only,
// so a run never depends on the machine's resolver.
bool ResolveIPv4(const std::string& host, uint32_t* address) {
    if (host == "localhost") {
        *address = htonl(0x7F000001);
        return true;
    }
    in_addr parsed{};
    if (inet_aton(host.c_str(), &parsed) == 0) {
        return false;
    }
    *address = parsed.s_addr;
    return true;
}

int WaitReadable(SocketSet& set, uint32_t timeoutMicroseconds) {
    return Kept(Net().KeepReadable(set), timeoutMicroseconds);
}

int WaitWritable(SocketSet& set, uint32_t timeoutMicroseconds) {
    return Kept(Net().KeepWritable(set), timeoutMicroseconds);
}

int WaitReady(SocketSet& readSet, SocketSet& writeSet, uint32_t timeoutMicroseconds) {
    const int readable = Net().KeepReadable(readSet);
    return Kept(readable + Net().KeepWritable(writeSet), timeoutMicroseconds);
}

}  // namespace platform
