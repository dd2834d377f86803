// The simulated network under the sim back end's sockets: one process, no
// kernel, every address of 127.0.0.0/8 local. Nothing in it waits in real
// time; what the policy leaves open is decided by the seed, so a run is
// repeated exactly by running it again with the same seed and policy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Sockets.h"

namespace platform {
namespace sim {

// One end of a connection, in host byte order.
struct Endpoint {
    uint32_t address;
    uint16_t port;
};

// A direction of a connection: bytes go from `from` to `to`.
struct Link {
    Endpoint from;
    Endpoint to;
};

enum class ConnectOutcome {
    kAccept,           // the listener queues it; the connect completes
    kRefuse,           // as if nothing listened: the connect fails with ECONNREFUSED
    kNeverComplete,    // the handshake never ends: the connect stays pending
    kAcceptThenReset,  // it completes, then a reset arrives; the listener never sees it
    kRefuseAtOnce      // the connect call itself fails with ECONNREFUSED, as a connect
                       // to a closed loopback port may
};

// Steps that mean: held until ReleaseHeld, as a line that is down holds
// everything sent across it until it is back.
constexpr uint32_t kUntilReleased = 0xFFFFFFFFu;

struct ConnectDecision {
    ConnectOutcome outcome = ConnectOutcome::kAccept;
    uint32_t steps = 0;  // how many steps the answer (completion, refusal, reset) takes
};

// What becomes of bytes still on their way when their sender closes.
struct LateBytes {
    bool deliver = true;  // still reach the peer, before its end of stream or reset
    uint32_t extraSteps = 0;
};

// The decisions a fault plan takes. Every default is the kindest: at once,
// whole, never failing. Sizes given are at least 1.
class Policy {
public:
    virtual ~Policy() = default;

    // A connect to an address where something listens.
    virtual ConnectDecision OnConnect(const Link& link);
    // How many of the offered bytes one send takes; 0 makes it would-block.
    virtual std::size_t SendSize(const Link& link, std::size_t offered);
    // How many steps the bytes of one send are held before the peer can read
    // them. Order is kept: bytes never overtake earlier ones.
    virtual uint32_t DeliverySteps(const Link& link, std::size_t size);
    // How many of the readable bytes one receive returns, at most the
    // caller's buffer: chunks smaller or larger than the sender's sends.
    virtual std::size_t ReadSize(const Link& link, std::size_t available);
    // A socket closes while bytes it sent are still held. An orderly close
    // keeps them by default; after an abortive one they are lost by default.
    virtual LateBytes OnCloseInFlight(const Link& link, bool abortive, std::size_t bytes);
    // The receiver read bytes that arrived after their sender had closed.
    virtual void OnLateBytesRead(const Link& /*link*/, std::size_t /*bytes*/) {}
    // How many bytes the receiving end holds unread before sends to it go
    // short and then block, as its kernel's buffers would.
    virtual std::size_t WindowBytes(const Link& link);
};

// Drops every simulated socket and starts afresh at step 0; the seed picks
// the first ephemeral port. The policy stays as set. Handle numbers are never
// reused, not even across resets, so a stale handle fails as not a socket.
void ResetNetwork(uint64_t seed);

// Null: the default Policy. The caller keeps ownership; the policy must
// outlive its use.
void SetPolicy(Policy* policy);

// Moves the network on by one step: held bytes and answers whose steps have
// come become visible.
void Step();

// Everything held until released (bytes, ends, connects' answers) arrives
// with the next step: the line is back. A connect whose opening segment was
// lost while the line was down completes only at its next resend, as a
// system resends it 1, 3, 7, 15, ... seconds after the connect.
void ReleaseHeld();

// The world's time in milliseconds since the last ResetNetwork: resends
// that have come are sent.
void SetTimeMs(uint64_t nowMs);

// Connects to target under way now (not yet completed nor failed).
std::size_t PendingConnects(const Endpoint& target);

// Connects to target made while a socket whose connect to it was refused
// (and could be seen to be) was still open.
uint32_t ConnectsBesideRefused(const Endpoint& target);

// The least milliseconds from a connect to target, still pending, to the
// next connect to target; the largest number when there was none.
uint64_t ShortestConnectGapMs(const Endpoint& target);

// The shortest life, in the world's milliseconds, of a connect to target
// that its owner closed while it was still pending, since the last call; the
// largest number when there was none.
uint64_t TakeShortestAbandonedConnectMs(const Endpoint& target);

// The step count since the last ResetNetwork.
uint64_t CurrentStep();

// Simulated sockets open now.
std::size_t OpenSocketCount();

// What the socket at `reader`, connected to `writer`, has read: bytes in
// all, and the world's time of its last read that returned any (0 before
// the first); and when it started its connect (0 for an accepted one). Of a
// socket closed since the last reset, what it had read then. False when
// there is no such socket.
struct Reads {
    uint64_t bytes = 0;
    uint64_t lastReadMs = 0;
    uint64_t connectMs = 0;
    // False for a socket since closed: what it had read when it closed.
    bool open = true;
};
bool ReadsFrom(const SocketAddress& reader, const SocketAddress& writer, Reads* reads);

}  // namespace sim
}  // namespace platform
