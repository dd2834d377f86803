// The one simulated network of the process: its sockets, its step count and
// its policy. Every call takes the network's lock, so tests that poll from
// a second thread see a consistent state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "SimSocket.h"
#include "platform/SimNetwork.h"
#include "platform/Sockets.h"

namespace platform {
namespace sim {

class Network {
public:
    static Network& Instance();

    void Reset(uint64_t seed);
    void SetPolicy(Policy* newPolicy);
    void Step();
    void ReleaseHeld();
    void SetTimeMs(uint64_t nowMs);
    std::size_t PendingConnects(const Endpoint& target);
    uint32_t ConnectsBesideRefused(const Endpoint& target);
    uint64_t ShortestConnectGapMs(const Endpoint& target);
    uint64_t TakeShortestAbandonedConnectMs(const Endpoint& target);
    uint64_t CurrentStep();
    std::size_t OpenSockets();

    // As the platform calls: results as they document, the error number in
    // *error when they fail.
    SocketHandle Open();
    void Close(SocketHandle handle);
    void SetAbortiveClose(SocketHandle handle);
    int Bind(SocketHandle handle, const SocketAddress& address, int* error);
    int Listen(SocketHandle handle, int backlog, int* error);
    SocketHandle Accept(SocketHandle handle, SocketAddress* peer, int* error);
    int Connect(SocketHandle handle, const SocketAddress& address, int* error);
    int Send(SocketHandle handle, const char* data, std::size_t size, int* error);
    int Receive(SocketHandle handle, char* buffer, std::size_t size, int* error);
    void Shutdown(SocketHandle handle);
    bool LocalAddress(SocketHandle handle, SocketAddress* address);
    bool ReadsFrom(const SocketAddress& reader, const SocketAddress& writer, Reads* reads);
    // True when the connect under way on the handle has ended in failure.
    bool ConnectFailed(SocketHandle handle);
    // Keeps the ready handles; the count kept.
    int KeepReadable(SocketSet& set);
    int KeepWritable(SocketSet& set);

private:
    SimSocket* Find(SocketHandle handle);
    SimSocket* Create();
    void Settle(SimSocket& socket);
    bool Readable(SimSocket& socket);
    int UnconnectedError(SimSocket& socket);
    bool PortInUse(uint32_t address, uint16_t port) const;
    uint16_t EphemeralPort();
    SimSocket* FindListener(const Endpoint& target);
    void Connected(SimSocket& client, SimSocket& listener, uint32_t steps);
    void CloseLocked(SimSocket& socket, bool abortive);
    void ResendDueOpenings();
    void DropUnsentOpening(SimSocket& client);
    bool RefusedConnectOpen(const Endpoint& target);
    void NoteConnectGap(const Endpoint& target);
    // Appends to the peer's incoming, never before what is already there.
    void Deliver(SimSocket& receiver, Segment::Kind kind, std::string bytes, uint64_t readyStep);
    uint64_t ReadyStep(uint32_t steps) const;
    Policy& CurrentPolicy() { return policy ? *policy : defaultPolicy; }

    std::mutex lock;
    std::map<SocketHandle, std::unique_ptr<SimSocket>> sockets;
    uint64_t step = 0;
    uint64_t timeMs = 0;
    // Per target (address, port): connects made while a refused one to the
    // same target was still open.
    // What connections closed since the last reset had read, by their
    // ends (local, remote): a reader that acted on its last bytes and closed
    // at once is still seen to have read them.
    using EndPair = std::pair<std::pair<uint32_t, uint16_t>, std::pair<uint32_t, uint16_t>>;
    std::map<EndPair, Reads> closedReads;
    // Per target: the shortest life of a connect to it closed while still
    // pending, since it was last taken.
    std::map<std::pair<uint32_t, uint16_t>, uint64_t> shortestAbandonedMs;
    std::map<std::pair<uint32_t, uint16_t>, uint32_t> besideRefused;
    // Per target: the least time from a connect still pending to the next
    // connect to the same target.
    std::map<std::pair<uint32_t, uint16_t>, uint64_t> shortestGapMs;
    SocketHandle nextHandle = 1000;
    uint16_t nextEphemeral = 32768;  // where Linux starts its range
    Policy* policy = nullptr;
    Policy defaultPolicy;
};

}  // namespace sim
}  // namespace platform
