/*
 * Simulates loopback TCP inside the process, on a clock that moves only when told to. The step
 * counter decides when connects are answered and segments may be read; timeMs drives resent
 * openings and the recorded gaps. A connect queues a server-side socket on the listener, and Send
 * puts segments straight into the peer's incoming queue, stamped with the step from which Receive
 * may take them. A policy chooses outcomes, sizes and delays. Entry points take the one lock and
 * then use helpers that expect it held, so the policy is consulted under that lock.
 */
#include "Network.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace platform {
namespace sim {
namespace {

// Windows Sockets numbers, as the posix back end maps its errno values.
constexpr int kNotSocket = 10038;
constexpr int kInvalidArgument = 10022;
constexpr int kAlready = 10037;
constexpr int kAddressInUse = 10048;
constexpr int kAddressNotAvailable = 10049;
constexpr int kNetworkUnreachable = 10051;
constexpr int kConnectionReset = 10054;  // also a send after the end, as EPIPE maps
constexpr int kIsConnected = 10056;
constexpr int kNotConnected = 10057;
constexpr int kRefused = 10061;

// Linux's default range for automatically chosen ports, both ends included.
constexpr uint16_t kFirstEphemeral = 32768;
constexpr uint16_t kLastEphemeral = 60999;
constexpr uint32_t kLoopback = 0x7F000001;
// A step that does not come. Held segments carry it until ReleaseHeld gives them a real step; a
// connect that never completes keeps it.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

bool IsLoopback(uint32_t address) {
    return (address >> 24) == 127;
}

// The record holds address and port in network byte order. Reading byte by byte, highest first,
// gives the same result on any host: bytes 127, 0, 0, 1 become 0x7F000001, and port bytes 0x1F,
// 0x90 become 8080.
Endpoint FromRecord(const SocketAddress& record) {
    uint32_t address = 0;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record.address);
    for (int i = 0; i < 4; ++i) {
        address = (address << 8) | bytes[i];
    }
    const uint8_t* port = reinterpret_cast<const uint8_t*>(&record.port);
    return Endpoint{address, static_cast<uint16_t>((port[0] << 8) | port[1])};
}

// The inverse of FromRecord: the shifts run 24, 16, 8, 0, so the highest byte is written first.
SocketAddress ToRecord(const Endpoint& endpoint) {
    SocketAddress record{};
    record.family = kAddressFamilyInet;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&record.address);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(endpoint.address >> (24 - 8 * i));
    }
    uint8_t* port = reinterpret_cast<uint8_t*>(&record.port);
    port[0] = static_cast<uint8_t>(endpoint.port >> 8);
    port[1] = static_cast<uint8_t>(endpoint.port);
    return record;
}

// Stores the number and returns -1, so that a caller can report a failure in a single return
// statement.
int Fail(int* error, int number) {
    *error = number;
    return -1;
}

// splitmix64: one draw from the seed is all the network itself needs.
uint64_t Mix(uint64_t seed) {
    uint64_t z = seed + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The first resend of an opening segment after nowMs: one second after the
// connect, then each delay twice the one before.
uint64_t NextResendMs(uint64_t connectMs, uint64_t nowMs) {
    uint64_t delayMs = 1000;
    uint64_t resendMs = connectMs + delayMs;
    // For a connect at 0 the resends fall at 1000, 3000 and 7000. With nowMs 3500 the loop passes
    // 1000 and 3000 and returns 7000; with nowMs exactly 3000 it returns 3000, which is due at
    // once.
    while (resendMs < nowMs) {
        delayMs *= 2;
        resendMs += delayMs;
    }
    return resendMs;
}

}  // namespace

Network& Network::Instance() {
    static Network network;
    return network;
}

// Drops every socket without telling its peer. The policy stays, and nextHandle is not rewound, so
// a handle kept from before the reset does not name a new socket.
void Network::Reset(uint64_t seed) {
    std::lock_guard<std::mutex> guard(lock);
    sockets.clear();
    step = 0;
    timeMs = 0;
    besideRefused.clear();
    shortestGapMs.clear();
    shortestAbandonedMs.clear();
    closedReads.clear();
    // The remainder is below 28231, so the first port lies in 32768 to 60998, and the same seed
    // gives the same ports again.
    nextEphemeral =
        static_cast<uint16_t>(kFirstEphemeral + Mix(seed) % (kLastEphemeral - kFirstEphemeral));
}

// Only the pointer is kept, so the policy must outlive the calls that consult it.
void Network::SetPolicy(Policy* newPolicy) {
    std::lock_guard<std::mutex> guard(lock);
    policy = newPolicy;
}

// Nothing is moved here. Each call compares stored steps with the counter when it looks at a
// socket, so advancing the counter is what makes segments and answers appear.
void Network::Step() {
    std::lock_guard<std::mutex> guard(lock);
    ++step;
}

void Network::ReleaseHeld() {
    std::lock_guard<std::mutex> guard(lock);
    for (auto& entry : sockets) {
        SimSocket& socket = *entry.second;
        if (socket.heldByLine) {
            socket.heldByLine = false;
            // An opening lost on the held line does not arrive with the release; it waits for its
            // sender's next resend. After a connect at 0, a release at 3001 leaves it waiting
            // until 7000.
            if (socket.openingLost) {
                socket.resendMs = NextResendMs(socket.connectMs, timeMs);
            } else {
                socket.completeStep = step;
            }
        }
        // In order still: what was due later than now stays behind them.
        uint64_t ready = step;
        // At step 5, a queue due at 7, never, never becomes 7, 7, 7. A queue that starts with a
        // held segment becomes readable at once.
        for (Segment& segment : socket.incoming) {
            if (segment.readyStep == kNever) {
                segment.readyStep = ready;
            }
            ready = std::max(ready, segment.readyStep);
        }
    }
    // Runs after the loop, because an opening is resent only once heldByLine has been cleared and
    // resendMs set.
    ResendDueOpenings();
}

// Time must not go back while sockets are open: gaps and lifetimes are unsigned differences from
// connectMs and would wrap to huge values.
void Network::SetTimeMs(uint64_t nowMs) {
    std::lock_guard<std::mutex> guard(lock);
    timeMs = nowMs;
    ResendDueOpenings();
}

// A resent opening crosses a line that is back at once: the connect and the
// listener's side of it complete with this step.
void Network::ResendDueOpenings() {
    for (auto& entry : sockets) {
        SimSocket& client = *entry.second;
        // Both ends of a lost opening carry openingLost, but the server side is kConnected from
        // its creation, so the state check leaves only the connecting clients.
        if (!client.openingLost || client.state != SocketState::kConnecting || client.heldByLine ||
            client.resendMs > timeMs) {
            continue;
        }
        // Clearing the flag on both ends also changes what a close does: from here the server side
        // counts as having been reached, and DropUnsentOpening no longer removes it.
        client.openingLost = false;
        client.completeStep = step;
        if (SimSocket* server = Find(client.peer)) {
            server->openingLost = false;
            server->completeStep = step;
        }
    }
}

std::size_t Network::PendingConnects(const Endpoint& target) {
    std::lock_guard<std::mutex> guard(lock);
    std::size_t pending = 0;
    for (auto& entry : sockets) {
        SimSocket& socket = *entry.second;
        // Settling first keeps connects whose answer is already due out of the count. Those that
        // will never complete stay in it.
        Settle(socket);
        if (socket.state == SocketState::kConnecting && socket.remote.address == target.address &&
            socket.remote.port == target.port) {
            ++pending;
        }
    }
    return pending;
}

// Reads a counter that Connect raises whenever it finds another open socket whose connect to the
// same target was refused. Reading does not clear it.
uint32_t Network::ConnectsBesideRefused(const Endpoint& target) {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = besideRefused.find({target.address, target.port});
    return found == besideRefused.end() ? 0 : found->second;
}

// Reads and forgets, so the next call covers only connects abandoned after this one. The maximum
// value means there were none.
uint64_t Network::TakeShortestAbandonedConnectMs(const Endpoint& target) {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = shortestAbandonedMs.find({target.address, target.port});
    if (found == shortestAbandonedMs.end()) {
        return std::numeric_limits<uint64_t>::max();
    }
    const uint64_t life = found->second;
    shortestAbandonedMs.erase(found);
    return life;
}

// The maximum value means that no connect to the target began while another was pending. Unlike
// the abandoned time, this one survives being read.
uint64_t Network::ShortestConnectGapMs(const Endpoint& target) {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = shortestGapMs.find({target.address, target.port});
    return found == shortestGapMs.end() ? std::numeric_limits<uint64_t>::max() : found->second;
}

// Connect calls this before its own socket becomes kConnecting, so a connect is not measured
// against itself. With others pending since 100 and 400, a new connect at 1000 gives gaps of 900
// and 600, and 600 is kept if no smaller one is stored.
void Network::NoteConnectGap(const Endpoint& target) {
    for (auto& entry : sockets) {
        SimSocket& socket = *entry.second;
        Settle(socket);
        if (socket.state != SocketState::kConnecting || socket.remote.address != target.address ||
            socket.remote.port != target.port) {
            continue;
        }
        const auto key = std::make_pair(target.address, target.port);
        const uint64_t gap = timeMs - socket.connectMs;
        const auto found = shortestGapMs.find(key);
        if (found == shortestGapMs.end() || gap < found->second) {
            shortestGapMs[key] = gap;
        }
    }
}

// An open socket whose connect to target was refused, as its owner can see.
bool Network::RefusedConnectOpen(const Endpoint& target) {
    for (auto& entry : sockets) {
        SimSocket& socket = *entry.second;
        Settle(socket);
        // kFailed lasts until the socket is closed, even after its error has been handed out.
        if (socket.state == SocketState::kFailed && socket.remote.address == target.address &&
            socket.remote.port == target.port) {
            return true;
        }
    }
    return false;
}

// A listener's side made for a connect whose opening never left: it goes
// with its client, never to be accepted.
void Network::DropUnsentOpening(SimSocket& client) {
    SimSocket* server = Find(client.peer);
    // A cleared flag on the server side means the opening did cross, and the listener keeps its
    // entry.
    if (server == nullptr || !server->openingLost) {
        return;
    }
    if (SimSocket* listener = FindListener(client.remote)) {
        auto& backlog = listener->backlog;
        backlog.erase(std::remove(backlog.begin(), backlog.end(), server->handle), backlog.end());
    }
    // The client's link is cleared before the server side is destroyed, so CloseLocked, which
    // carries on with the client, finds no peer to notify.
    client.peer = kInvalidSocket;
    sockets.erase(server->handle);
}

// Zero steps means the current step, so the result is visible without any call to Step.
uint64_t Network::ReadyStep(uint32_t steps) const {
    return steps == kUntilReleased ? kNever : step + steps;
}

uint64_t Network::CurrentStep() {
    std::lock_guard<std::mutex> guard(lock);
    return step;
}

// Includes server sides still queued for Accept, not just the sockets callers hold handles to.
std::size_t Network::OpenSockets() {
    std::lock_guard<std::mutex> guard(lock);
    return sockets.size();
}

// Peers are stored as handles and looked up on each use, so one that has been closed gives null
// instead of a dangling pointer.
SimSocket* Network::Find(SocketHandle handle) {
    const auto found = sockets.find(handle);
    return found == sockets.end() ? nullptr : found->second.get();
}

// The map owns the socket through a unique_ptr, so pointers to sockets stay valid while others are
// added. Connect relies on this: it holds its client and listener while Connected creates a third.
SimSocket* Network::Create() {
    auto socket = std::make_unique<SimSocket>();
    socket->handle = nextHandle++;
    SimSocket* created = socket.get();
    sockets.emplace(created->handle, std::move(socket));
    return created;
}

SocketHandle Network::Open() {
    std::lock_guard<std::mutex> guard(lock);
    return Create()->handle;
}

// A connect's answer shows once its step has come.
void Network::Settle(SimSocket& socket) {
    // Only a pending connect can change here, so calling this repeatedly is harmless, and the
    // outcome is applied just once.
    if (socket.state != SocketState::kConnecting || step < socket.completeStep) {
        return;
    }
    switch (socket.outcome) {
        case ConnectOutcome::kAccept:
            socket.state = SocketState::kConnected;
            break;
        case ConnectOutcome::kRefuse:
            socket.state = SocketState::kFailed;
            socket.pendingError = kRefused;
            break;
        case ConnectOutcome::kAcceptThenReset:
            socket.state = SocketState::kConnected;
            socket.peerGone = true;
            // No server-side socket exists for this outcome. The reset is queued on the client
            // itself, due at the step the connect completed, so the first receive after that finds
            // it.
            Deliver(socket, Segment::Kind::kReset, std::string(), socket.completeStep);
            break;
        // Neither gets this far: a connect that never completes has completeStep kNever, and
        // Connect handles an immediate refusal itself.
        case ConnectOutcome::kNeverComplete:
        case ConnectOutcome::kRefuseAtOnce:
            break;
    }
}

void Network::Deliver(SimSocket& receiver, Segment::Kind kind, std::string bytes,
                      uint64_t readyStep) {
    if (!receiver.incoming.empty()) {
        // Keeps the queue's steps from decreasing, so bytes cannot overtake each other: behind a
        // segment due at 9, one meant for 6 is moved to 9, and behind a held one it is held too.
        readyStep = std::max(readyStep, receiver.incoming.back().readyStep);
    }
    // Bytes count from the moment they are sent, not when they become readable, so data in flight
    // uses up the receiver's window.
    receiver.incomingBytes += bytes.size();
    receiver.incoming.push_back(Segment{kind, std::move(bytes), readyStep});
}

// Only sets a flag; Close reads it and then resets the connection instead of ending it in order.
void Network::SetAbortiveClose(SocketHandle handle) {
    std::lock_guard<std::mutex> guard(lock);
    if (SimSocket* socket = Find(handle)) {
        socket->abortiveClose = true;
    }
}

bool Network::PortInUse(uint32_t address, uint16_t port) const {
    for (const auto& entry : sockets) {
        const SimSocket& other = *entry.second;
        // A wildcard on either side overlaps every address. Server sides are bound to their
        // listener's port, so the port stays taken while one of them is open, even after the
        // listener has closed.
        if (other.bound && other.local.port == port &&
            (other.local.address == address || other.local.address == 0 || address == 0)) {
            return true;
        }
    }
    return false;
}

// The next free port of the ephemeral range, in order from where the seed
// started it, as a kernel hands them out.
uint16_t Network::EphemeralPort() {
    // The inclusive bound gives 28232 tries, one for each port of the range. A result of 0 means
    // all of them are taken.
    for (uint32_t tries = 0; tries <= kLastEphemeral - kFirstEphemeral; ++tries) {
        const uint16_t port = nextEphemeral;
        nextEphemeral = port == kLastEphemeral ? kFirstEphemeral : port + 1;
        // Address 0 asks for a port that is free on every address, since the caller may end up
        // with any of them.
        if (!PortInUse(0, port)) {
            return port;
        }
    }
    return 0;
}

int Network::Bind(SocketHandle handle, const SocketAddress& address, int* error) {
    std::lock_guard<std::mutex> guard(lock);
    SimSocket* socket = Find(handle);
    if (socket == nullptr) {
        return Fail(error, kNotSocket);
    }
    // Connect and Listen bind an unbound socket themselves, so a later Bind is refused as well.
    if (socket->bound || socket->state != SocketState::kFresh) {
        return Fail(error, kInvalidArgument);
    }
    Endpoint wanted = FromRecord(address);
    // The simulated machine has loopback addresses only; the wildcard is the one other choice.
    if (wanted.address != 0 && !IsLoopback(wanted.address)) {
        return Fail(error, kAddressNotAvailable);
    }
    if (wanted.port == 0) {
        wanted.port = EphemeralPort();
    } else if (PortInUse(wanted.address, wanted.port)) {
        return Fail(error, kAddressInUse);
    }
    socket->local = wanted;
    socket->bound = true;
    return 0;
}

int Network::Listen(SocketHandle handle, int backlog, int* error) {
    std::lock_guard<std::mutex> guard(lock);
    SimSocket* socket = Find(handle);
    if (socket == nullptr) {
        return Fail(error, kNotSocket);
    }
    // Listening again on a listening socket is allowed and only changes the backlog limit.
    if (socket->state != SocketState::kFresh && socket->state != SocketState::kListening) {
        return Fail(error, kInvalidArgument);
    }
    if (!socket->bound) {
        socket->local = Endpoint{0, EphemeralPort()};
        socket->bound = true;
    }
    socket->state = SocketState::kListening;
    // A backlog of zero or less counts as 1, so the listener can queue at least one connection.
    socket->backlogLimit = static_cast<std::size_t>(std::max(backlog, 1));
    return 0;
}

SocketHandle Network::Accept(SocketHandle handle, SocketAddress* peer, int* error) {
    std::lock_guard<std::mutex> guard(lock);
    SimSocket* listener = Find(handle);
    if (listener == nullptr) {
        *error = kNotSocket;
        return kInvalidSocket;
    }
    if (listener->state != SocketState::kListening) {
        *error = kInvalidArgument;
        return kInvalidSocket;
    }
    for (auto it = listener->backlog.begin(); it != listener->backlog.end(); ++it) {
        SimSocket* waiting = Find(*it);
        // Entries whose step has not come are skipped, not waited for: with entries due at 9 and
        // 4, step 5 hands out the second one.
        if (waiting != nullptr && waiting->completeStep <= step) {
            // Erasing ends the use of the iterator, but waiting still points to a live socket,
            // because the backlog holds only handles.
            listener->backlog.erase(it);
            *peer = ToRecord(waiting->remote);
            return waiting->handle;
        }
    }
    *error = kErrorWouldBlock;
    return kInvalidSocket;
}

SimSocket* Network::FindListener(const Endpoint& target) {
    for (auto& entry : sockets) {
        SimSocket& candidate = *entry.second;
        // A listener on the wildcard address answers for every loopback address. Bind refuses
        // overlapping addresses on one port, so the search order does not matter.
        if (candidate.state == SocketState::kListening && candidate.local.port == target.port &&
            (candidate.local.address == target.address || candidate.local.address == 0)) {
            return &candidate;
        }
    }
    return nullptr;
}

// The listener's side of an accepted connect: a socket of its own, queued
// until its step comes and Accept takes it.
void Network::Connected(SimSocket& client, SimSocket& listener, uint32_t steps) {
    SimSocket* server = Create();
    // The server side is connected from the start, and completeStep alone hides it from Accept.
    // The client can therefore send before it is accepted, and the bytes wait in this socket's
    // queue.
    server->state = SocketState::kConnected;
    server->bound = true;
    // The addresses are the client's, swapped, so the two ends describe the same connection from
    // opposite sides.
    server->local = client.remote;
    server->remote = client.local;
    server->peer = client.handle;
    server->completeStep = ReadyStep(steps);
    server->heldByLine = steps == kUntilReleased;
    client.peer = server->handle;
    listener.backlog.push_back(server->handle);
}

int Network::Connect(SocketHandle handle, const SocketAddress& address, int* error) {
    std::lock_guard<std::mutex> guard(lock);
    SimSocket* socket = Find(handle);
    if (socket == nullptr) {
        return Fail(error, kNotSocket);
    }
    switch (socket->state) {
        case SocketState::kConnecting:
            return Fail(error, kAlready);
        case SocketState::kConnected:
            return Fail(error, kIsConnected);
        case SocketState::kListening:
        case SocketState::kFailed:
            return Fail(error, kInvalidArgument);
        case SocketState::kFresh:
            break;
    }
    Endpoint target = FromRecord(address);
    if (target.address == 0) {
        target.address = kLoopback;
    }
    if (!IsLoopback(target.address)) {
        return Fail(error, kNetworkUnreachable);
    }
    if (!socket->bound) {
        socket->local = Endpoint{kLoopback, EphemeralPort()};
        socket->bound = true;
    } else if (socket->local.address == 0) {
        // The wildcard is replaced by a real source address, so that links and the lookup in
        // ReadsFrom have a definite pair of addresses to match.
        socket->local.address = kLoopback;
    }
    // Both checks are about other sockets, so they run while this one is still kFresh.
    NoteConnectGap(target);
    if (RefusedConnectOpen(target)) {
        ++besideRefused[{target.address, target.port}];
    }
    // Set before the outcome is known, so that a refused socket still records its target and
    // RefusedConnectOpen can find it.
    socket->remote = target;
    socket->state = SocketState::kConnecting;
    SimSocket* listener = FindListener(target);
    ConnectDecision decision;
    if (listener == nullptr) {
        decision.outcome = ConnectOutcome::kRefuse;
    } else {
        // The policy is asked only when something listens on the target; otherwise the connect is
        // refused without it.
        decision = CurrentPolicy().OnConnect(Link{socket->local, target});
        // A full backlog drops the handshake, and nothing here retries it.
        if (decision.outcome == ConnectOutcome::kAccept &&
            listener->backlog.size() >= listener->backlogLimit) {
            decision.outcome = ConnectOutcome::kNeverComplete;
        }
    }
    // The one outcome that Connect reports itself. The error is returned here and not stored in
    // pendingError, and no connect time is recorded.
    if (decision.outcome == ConnectOutcome::kRefuseAtOnce) {
        socket->state = SocketState::kFailed;
        return Fail(error, kRefused);
    }
    socket->outcome = decision.outcome;
    // At step 10 a delay of 3 gives 13. A held connect and one that never completes both get
    // kNever; heldByLine tells them apart, so that ReleaseHeld revives only the first.
    socket->completeStep =
        decision.outcome == ConnectOutcome::kNeverComplete ? kNever : ReadyStep(decision.steps);
    socket->heldByLine =
        decision.outcome != ConnectOutcome::kNeverComplete && decision.steps == kUntilReleased;
    socket->openingLost = socket->heldByLine;
    socket->connectMs = timeMs;
    if (decision.outcome == ConnectOutcome::kAccept) {
        // listener cannot be null here, since a missing listener has already turned the outcome
        // into a refusal.
        Connected(*socket, *listener, decision.steps);
        if (SimSocket* server = Find(socket->peer)) {
            // The server side carries the flag too, which is how DropUnsentOpening knows that the
            // opening never reached the listener.
            server->openingLost = socket->openingLost;
        }
    }
    // Even a connect answered at once reports in-progress: the answer comes
    // through writability or the next receive, one path for every outcome.
    Settle(*socket);
    return Fail(error, kErrorInProgress);
}

// What a send or a receive reports on a socket that is not connected: a
// refused connect's error once, then not-connected; would-block while the
// connect is under way.
int Network::UnconnectedError(SimSocket& socket) {
    switch (socket.state) {
        case SocketState::kConnecting:
            return kErrorWouldBlock;
        case SocketState::kFailed:
            if (socket.pendingError != 0) {
                // The error is swapped for 0, so the next call falls through to not-connected.
                return std::exchange(socket.pendingError, 0);
            }
            return kNotConnected;
        case SocketState::kFresh:
        case SocketState::kListening:
        case SocketState::kConnected:
            break;
    }
    return kNotConnected;
}

int Network::Send(SocketHandle handle, const char* data, std::size_t size, int* error) {
    std::lock_guard<std::mutex> guard(lock);
    SimSocket* socket = Find(handle);
    if (socket == nullptr) {
        return Fail(error, kNotSocket);
    }
    Settle(*socket);
    if (socket->state != SocketState::kConnected) {
        return Fail(error, UnconnectedError(*socket));
    }
    // A reset that has arrived fails the send even if unread data lies in front of it, whereas
    // Receive hands out that data first.
    const bool resetArrived =
        socket->resetSeen ||
        std::any_of(socket->incoming.begin(), socket->incoming.end(), [&](const Segment& s) {
            return s.kind == Segment::Kind::kReset && s.readyStep <= step;
        });
    if (socket->sendShut || resetArrived) {
        return Fail(error, kConnectionReset);
    }
    if (size == 0) {
        return 0;
    }
    SimSocket* peer = Find(socket->peer);
    const Link link{socket->local, socket->remote};
    Policy& decider = CurrentPolicy();
    const std::size_t window = decider.WindowBytes(link);
    // The min keeps the unsigned subtraction from wrapping: window 1000 with 700 bytes queued
    // leaves 300, and with 1200 queued leaves 0. A closed peer has no queue to fill, so its room
    // is the full size.
    const std::size_t room =
        peer == nullptr ? size : window - std::min(window, peer->incomingBytes);
    // The smallest of the three wins: 500 bytes offered, 400 allowed by the policy and room for
    // 300 sends 300, and the caller must send the rest later.
    const std::size_t taken = std::min({decider.SendSize(link, size), size, room});
    if (taken == 0) {
        return Fail(error, kErrorWouldBlock);
    }
    const uint64_t ready = ReadyStep(decider.DeliverySteps(link, taken));
    // Bytes for a closed peer are still reported as taken, then dropped. Only the first such send
    // queues a reset, since resetComing stops the others.
    if (peer != nullptr) {
        Deliver(*peer, Segment::Kind::kData, std::string(data, taken), ready);
    } else if (!socket->resetComing) {
        // The peer's socket is closed: its answer to these bytes is a reset.
        socket->resetComing = true;
        Deliver(*socket, Segment::Kind::kReset, std::string(), ready);
    }
    return static_cast<int>(taken);
}

int Network::Receive(SocketHandle handle, char* buffer, std::size_t size, int* error) {
    std::lock_guard<std::mutex> guard(lock);
    SimSocket* socket = Find(handle);
    if (socket == nullptr) {
        return Fail(error, kNotSocket);
    }
    Settle(*socket);
    if (socket->state != SocketState::kConnected) {
        return Fail(error, UnconnectedError(*socket));
    }
    // After a reset has been reported, or a shutdown, a read finds the end.
    if (socket->receiveShut || socket->resetSeen) {
        return 0;
    }
    auto& incoming = socket->incoming;
    // Looking at the front is enough, because Deliver keeps the steps from decreasing along the
    // queue.
    if (incoming.empty() || incoming.front().readyStep > step) {
        return Fail(error, kErrorWouldBlock);
    }
    switch (incoming.front().kind) {
        // The end marker is left in the queue, so later receives find it again and also return 0.
        case Segment::Kind::kEnd:
            return 0;
        case Segment::Kind::kReset:
            // The reset is removed and remembered in resetSeen: it is reported once, later
            // receives return 0, and sends keep failing.
            incoming.pop_front();
            socket->resetSeen = true;
            return Fail(error, kConnectionReset);
        case Segment::Kind::kData:
            break;
    }
    // Adds up only arrived data, stopping at an end, a reset or a later segment, so one receive
    // does not cross any of them.
    std::size_t available = 0;
    for (const Segment& segment : incoming) {
        if (segment.kind != Segment::Kind::kData || segment.readyStep > step) {
            break;
        }
        available += segment.bytes.size();
    }
    const std::size_t wanted = std::min(available, size);
    // With a size of 0 the queue is left alone. This return also protects the clamp below, whose
    // lower bound of 1 must not exceed its upper bound.
    if (wanted == 0) {
        return 0;
    }
    // At least one byte is returned, because data is waiting and a 0 would look like the end of
    // the stream. The link names the writer first, the same order the peer's Send uses.
    const std::size_t count = std::clamp<std::size_t>(
        CurrentPolicy().ReadSize(Link{socket->remote, socket->local}, wanted), 1, wanted);
    std::size_t copied = 0;
    std::size_t late = 0;
    // Taking 6 bytes from segments of 3 and 5 uses up the first, cuts 3 from the second and leaves
    // 2 at the front. Lowering incomingBytes reopens the peer's window.
    while (copied < count) {
        Segment& front = incoming.front();
        const std::size_t part = std::min(count - copied, front.bytes.size());
        // Counts the bytes that were still in flight when the writer closed, which the policy is
        // told about after the copy.
        late += front.afterClose ? part : 0;
        std::memcpy(buffer + copied, front.bytes.data(), part);
        copied += part;
        socket->incomingBytes -= part;
        if (part == front.bytes.size()) {
            incoming.pop_front();
        } else {
            front.bytes.erase(0, part);
        }
    }
    if (late > 0) {
        CurrentPolicy().OnLateBytesRead(Link{socket->remote, socket->local}, late);
    }
    socket->bytesRead += copied;
    if (copied > 0) {
        socket->lastReadMs = timeMs;
    }
    return static_cast<int>(copied);
}

void Network::Shutdown(SocketHandle handle) {
    std::lock_guard<std::mutex> guard(lock);
    SimSocket* socket = Find(handle);
    if (socket == nullptr) {
        return;
    }
    Settle(*socket);
    // A connect still under way is left as it is; only an established connection can be shut down.
    if (socket->state != SocketState::kConnected) {
        return;
    }
    if (!socket->sendShut) {
        if (SimSocket* peer = Find(socket->peer)) {
            // Marked for the current step, but Deliver places it behind data still in flight, so
            // the peer reads everything sent before the end.
            Deliver(*peer, Segment::Kind::kEnd, std::string(), step);
        }
    }
    socket->sendShut = true;
    // Data already queued can no longer be read, yet it stays in the queue and makes a later Close
    // reset the connection.
    socket->receiveShut = true;
}

void Network::Close(SocketHandle handle) {
    std::lock_guard<std::mutex> guard(lock);
    SimSocket* socket = Find(handle);
    if (socket == nullptr) {
        return;
    }
    // A connect whose answer is already due has been answered, and so does not count as abandoned
    // below.
    Settle(*socket);
    if (socket->state == SocketState::kConnecting) {
        const auto key = std::make_pair(socket->remote.address, socket->remote.port);
        const uint64_t life = timeMs - socket->connectMs;
        const auto found = shortestAbandonedMs.find(key);
        if (found == shortestAbandonedMs.end() || life < found->second) {
            shortestAbandonedMs[key] = life;
        }
    }
    // As TCP does: closing with unread bytes resets the connection. Bytes
    // still on their way are not unread yet; arriving later at a closed
    // socket, they draw a reset behind the end of stream.
    uint64_t heldUntil = 0;
    bool unread = false;
    for (const Segment& segment : socket->incoming) {
        if (segment.kind == Segment::Kind::kData) {
            // At step 5, unread data due at 3 makes the close a reset. If the only data is due at
            // 8, the close is orderly and the peer gets a reset at step 8.
            unread = unread || segment.readyStep <= step;
            heldUntil = std::max(heldUntil, segment.readyStep);
        }
    }
    const bool abortive = socket->abortiveClose || unread;
    // Looked up now because CloseLocked destroys this socket, after which its peer handle cannot
    // be read.
    SimSocket* peer = Find(socket->peer);
    CloseLocked(*socket, abortive);
    // Comes after CloseLocked so that the reset lands behind the end of stream queued there.
    // resetComing keeps the peer's own sends from queueing a second one.
    if (!abortive && heldUntil > step && peer != nullptr) {
        peer->resetComing = true;
        Deliver(*peer, Segment::Kind::kReset, std::string(), heldUntil);
    }
}

void Network::CloseLocked(SimSocket& socket, bool abortive) {
    // Must come first: it removes the server side, which would otherwise be found below as a peer
    // and stay in the listener's backlog.
    if (socket.openingLost && socket.state == SocketState::kConnecting) {
        DropUnsentOpening(socket);
    }
    // Connections still waiting for Accept are reset with their listener.
    for (const SocketHandle waiting : socket.backlog) {
        // The recursion does not alter the list being walked: queued sides are kConnected, so they
        // do not reach DropUnsentOpening, which edits a backlog.
        if (SimSocket* queued = Find(waiting)) {
            CloseLocked(*queued, true);
        }
    }
    SimSocket* peer = Find(socket.peer);
    if (peer != nullptr) {
        auto& incoming = peer->incoming;
        std::size_t held = 0;
        for (const Segment& segment : incoming) {
            if (segment.kind == Segment::Kind::kData && segment.readyStep > step) {
                held += segment.bytes.size();
            }
        }
        if (held > 0) {
            // The policy decides what becomes of data still in flight from the closing side:
            // dropped, or delivered with extra delay. It is not asked when nothing is in flight.
            const LateBytes late =
                CurrentPolicy().OnCloseInFlight(Link{socket.local, socket.remote}, abortive, held);
            for (auto it = incoming.begin(); it != incoming.end();) {
                if (it->kind != Segment::Kind::kData || it->readyStep <= step) {
                    ++it;
                } else if (!late.deliver) {
                    // Dropped bytes must leave the count as well, or the peer's window would stay
                    // partly filled for good.
                    peer->incomingBytes -= it->bytes.size();
                    it = incoming.erase(it);
                } else {
                    // kNever is the largest value of its type, so adding to it would wrap round to
                    // an early step; held segments stay held. The others all move by the same
                    // amount, which keeps their order.
                    if (it->readyStep != kNever) {
                        it->readyStep += late.extraSteps;
                    }
                    it->afterClose = true;
                    ++it;
                }
            }
        }
        // A side that has already shut down has sent its end marker, so only an abortive close has
        // something to add.
        if (!socket.sendShut || abortive) {
            Deliver(*peer, abortive ? Segment::Kind::kReset : Segment::Kind::kEnd, std::string(),
                    step);
        }
        // With its link cleared, the peer's next send takes the closed-peer path and draws a
        // reset.
        peer->peer = kInvalidSocket;
        peer->peerGone = true;
    }
    // Saved before the socket is destroyed, so ReadsFrom can still answer afterwards. A socket
    // that read nothing leaves no record, and a later connection between the same addresses
    // replaces the old one.
    if (socket.bytesRead != 0) {
        closedReads[{{socket.local.address, socket.local.port},
                     {socket.remote.address, socket.remote.port}}] =
            Reads{socket.bytesRead, socket.lastReadMs, socket.connectMs};
    }
    // Destroys the socket, so the reference is dead from here and this has to stay the last step.
    sockets.erase(socket.handle);
}

bool Network::ReadsFrom(const SocketAddress& reader, const SocketAddress& writer, Reads* reads) {
    std::lock_guard<std::mutex> guard(lock);
    const Endpoint local = FromRecord(reader);
    const Endpoint remote = FromRecord(writer);
    for (const auto& entry : sockets) {
        const SimSocket& socket = *entry.second;
        // Open sockets are searched before the saved records, so a reused address pair reports the
        // current connection. For an open socket, reads->open is left as the caller passed it.
        if (socket.state != SocketState::kListening && socket.local.address == local.address &&
            socket.local.port == local.port && socket.remote.address == remote.address &&
            socket.remote.port == remote.port) {
            reads->bytes = socket.bytesRead;
            reads->lastReadMs = socket.lastReadMs;
            reads->connectMs = socket.connectMs;
            return true;
        }
    }
    const auto closed =
        closedReads.find({{local.address, local.port}, {remote.address, remote.port}});
    if (closed == closedReads.end()) {
        return false;
    }
    *reads = closed->second;
    reads->open = false;
    return true;
}

// Also how a caller learns which port was picked after binding to port 0.
bool Network::LocalAddress(SocketHandle handle, SocketAddress* address) {
    std::lock_guard<std::mutex> guard(lock);
    SimSocket* socket = Find(handle);
    if (socket == nullptr) {
        return false;
    }
    *address = ToRecord(socket->local);
    return true;
}

bool Network::ConnectFailed(SocketHandle handle) {
    std::lock_guard<std::mutex> guard(lock);
    SimSocket* socket = Find(handle);
    if (socket == nullptr) {
        return false;
    }
    Settle(*socket);
    // Leaves pendingError in place, so the next send or receive can still report why the connect
    // failed.
    return socket->state == SocketState::kFailed;
}

// Readable when a receive (or an accept) would not report would-block, as
// poll counts an error or a hang-up as readable.
bool Network::Readable(SimSocket& socket) {
    Settle(socket);
    switch (socket.state) {
        case SocketState::kListening:
            // The same test as in Accept, so a listener reported readable has a connection to hand
            // out.
            return std::any_of(socket.backlog.begin(), socket.backlog.end(), [&](SocketHandle h) {
                const SimSocket* waiting = Find(h);
                return waiting != nullptr && waiting->completeStep <= step;
            });
        case SocketState::kConnecting:
            return false;
        case SocketState::kFresh:
        // Readable because a receive fails at once here, with an error other than would-block.
        case SocketState::kFailed:
            return true;
        case SocketState::kConnected:
            break;
    }
    // Follows the order of checks in Receive: a finished stream counts as readable, and so does a
    // front segment whose step has come.
    return socket.receiveShut || socket.resetSeen ||
           (!socket.incoming.empty() && socket.incoming.front().readyStep <= step);
}

// Does not wait: it answers for the current step and drops handles that are no longer open.
int Network::KeepReadable(SocketSet& set) {
    std::lock_guard<std::mutex> guard(lock);
    set.RetainIf([&](std::size_t i) {
        SimSocket* socket = Find(set.At(i));
        return socket != nullptr && Readable(*socket);
    });
    return static_cast<int>(set.Size());
}

// Writable once the handshake has completed, even when the connection has
// ended since, while the peer's window has room; a connect that failed or
// is pending never is.
int Network::KeepWritable(SocketSet& set) {
    std::lock_guard<std::mutex> guard(lock);
    set.RetainIf([&](std::size_t i) {
        SimSocket* socket = Find(set.At(i));
        if (socket == nullptr) {
            return false;
        }
        Settle(*socket);
        if (socket->state != SocketState::kConnected) {
            return false;
        }
        const SimSocket* peer = Find(socket->peer);
        // With the peer closed or sending shut down, a send returns without blocking, so the
        // socket counts as writable. Otherwise this is Send's own window test, though Send may
        // still report would-block if the policy's SendSize allows nothing.
        return peer == nullptr || socket->sendShut ||
               peer->incomingBytes <
                   CurrentPolicy().WindowBytes(Link{socket->local, socket->remote});
    });
    return static_cast<int>(set.Size());
}

}  // namespace sim
}  // namespace platform
