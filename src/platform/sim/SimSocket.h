// The state of one simulated socket: what a kernel keeps for a TCP socket,
// reduced to what the relay and its peers can observe.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/SimNetwork.h"
#include "platform/SocketSet.h"

namespace platform {
namespace sim {

enum class SocketState { kFresh, kListening, kConnecting, kConnected, kFailed };

// What arrives on a connection, in order: bytes, then perhaps the peer's end
// of stream or its reset. Each becomes readable at its step.
struct Segment {
    enum class Kind { kData, kEnd, kReset };
    Kind kind;
    std::string bytes;
    uint64_t readyStep;
    // Its sender had closed before it arrived.
    bool afterClose = false;
};

struct SimSocket {
    SocketHandle handle = kInvalidSocket;
    SocketState state = SocketState::kFresh;
    bool bound = false;
    Endpoint local{0, 0};
    Endpoint remote{0, 0};
    bool abortiveClose = false;

    // A connect under way: how it ends, and at which step.
    ConnectOutcome outcome = ConnectOutcome::kAccept;
    uint64_t completeStep = 0;
    // The answer is held by a line that is down: it comes on ReleaseHeld.
    bool heldByLine = false;
    // The opening segment went out while the line was down and was lost:
    // the connect (and the listener's side of it) waits for a resend, due
    // at resendMs once the line is back.
    bool openingLost = false;
    uint64_t connectMs = 0;
    uint64_t resendMs = 0;
    // Reported once by the next receive or send (a refused connect).
    int pendingError = 0;

    // The other end while it is open; peerGone once it has closed.
    SocketHandle peer = kInvalidSocket;
    bool peerGone = false;
    // A send to a closed peer draws one reset back.
    bool resetComing = false;
    bool resetSeen = false;
    bool sendShut = false;
    bool receiveShut = false;
    std::deque<Segment> incoming;
    std::size_t incomingBytes = 0;  // of the data segments, held or readable
    // What this end has read, and when it last read any.
    uint64_t bytesRead = 0;
    uint64_t lastReadMs = 0;

    // Listening: accepted-side sockets waiting for Accept, oldest first.
    std::deque<SocketHandle> backlog;
    std::size_t backlogLimit = 0;
};

}  // namespace sim
}  // namespace platform
