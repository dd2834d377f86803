// Stream sockets over the operating system, with errors reported as Windows
// Sockets numbers on every back end so the portable code names them alike.
#pragma once

#include <cstdint>
#include <string>

#include "platform/SocketSet.h"

namespace platform {

// Same 16-byte layout as the IPv4 socket address record of both Winsock and
// BSD sockets, so a pointer to it can be handed to the system's connect.
struct SocketAddress {
    uint16_t family;
    uint16_t port;     // network byte order
    uint32_t address;  // network byte order
    uint8_t zero[8];
};
static_assert(sizeof(SocketAddress) == 16, "socket address record must be 16 bytes");

constexpr uint16_t kAddressFamilyInet = 2;
constexpr int kSocketTypeStream = 1;
constexpr uint32_t kAddressNone = 0xFFFFFFFFu;

// Windows Sockets error numbers used by the portable code.
constexpr int kErrorWouldBlock = 10035;
constexpr int kErrorInProgress = 10036;

// Starts the socket library; each start is counted and ended by one
// StopSocketLibrary. The module's worker starts it for itself, as the game
// may load the module before it starts the library, or end it once too often.
bool StartSocketLibrary();
void StopSocketLibrary();

SocketHandle OpenSocket(int type);
void CloseSocket(SocketHandle handle);
void SetNonBlocking(SocketHandle handle);
void SetNoDelay(SocketHandle handle, bool on);
void SetReuseAddress(SocketHandle handle);
// Before a listener binds: on Windows its address is held exclusively, so no
// other socket binds it, address reuse or not (a second copy of the game
// fails to listen, and no other program can sit beside the proxy and take
// the game's connection); elsewhere address reuse, which lets a restarted
// listener bind past its old connections and never lets two share one.
void SetListenerAddressUse(SocketHandle handle);
// Makes the next close reset the connection instead of ending it cleanly.
void SetAbortiveClose(SocketHandle handle);

// These return 0 (or a handle, or a byte count) on success and -1 on failure;
// LastSocketError then gives the Windows Sockets number of the failure.
int Bind(SocketHandle handle, const SocketAddress& address);
int Listen(SocketHandle handle, int backlog);
SocketHandle Accept(SocketHandle handle, SocketAddress* peer);
int Connect(SocketHandle handle, const SocketAddress& address);
int Send(SocketHandle handle, const void* data, int size);
int Receive(SocketHandle handle, void* buffer, int size);
void ShutdownBoth(SocketHandle handle);
int LastSocketError();

// The address a bound socket really has (the port picked for port 0).
bool LocalAddress(SocketHandle handle, SocketAddress* address);

// Dotted text (or any other form the system parses) to an IPv4 address in
// network byte order; kAddressNone when it is not an address.
uint32_t ParseIPv4(const std::string& text);

// Host name or dotted text to its first IPv4 address, network byte order.
bool ResolveIPv4(const std::string& host, uint32_t* address);

uint16_t HostToNetwork16(uint16_t value);
uint16_t NetworkToHost16(uint16_t value);

// Waits up to timeoutMicroseconds for any handle of the set to become
// readable (or writable); afterwards the set holds only the ready handles.
// Returns the number of ready handles, or -1 on failure (set left as it was).
int WaitReadable(SocketSet& set, uint32_t timeoutMicroseconds);
int WaitWritable(SocketSet& set, uint32_t timeoutMicroseconds);
// Both at once: waits up to timeoutMicroseconds for any handle of readSet to
// become readable or of writeSet writable, as the two above judge them;
// afterwards each set holds only its ready handles. Returns the number of
// ready handles in both, or -1 on failure (sets left as they were).
int WaitReady(SocketSet& readSet, SocketSet& writeSet, uint32_t timeoutMicroseconds);
// True when the connect started on the handle has failed (refused,
// unreachable); such a connect never becomes writable. Does not wait.
bool ConnectFailed(SocketHandle handle);

}  // namespace platform
