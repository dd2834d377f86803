/*
 * Hands the control and query calls of a test to the process-wide Network that the simulated
 * socket calls also use, so what is set or stepped here shows in what those sockets do next. No
 * state is kept on this side.
 */
#include "platform/SimNetwork.h"

#include "Network.h"

namespace platform {
namespace sim {

void ResetNetwork(uint64_t seed) {
    Network::Instance().Reset(seed);
}

void SetPolicy(Policy* policy) {
    Network::Instance().SetPolicy(policy);
}

void Step() {
    Network::Instance().Step();
}

void ReleaseHeld() {
    Network::Instance().ReleaseHeld();
}

// Time and steps are separate counts in Network: held bytes become readable by step, while a lost
// opening is resent by milliseconds.
void SetTimeMs(uint64_t nowMs) {
    Network::Instance().SetTimeMs(nowMs);
}

std::size_t PendingConnects(const Endpoint& target) {
    return Network::Instance().PendingConnects(target);
}

uint32_t ConnectsBesideRefused(const Endpoint& target) {
    return Network::Instance().ConnectsBesideRefused(target);
}

uint64_t ShortestConnectGapMs(const Endpoint& target) {
    return Network::Instance().ShortestConnectGapMs(target);
}

uint64_t TakeShortestAbandonedConnectMs(const Endpoint& target) {
    return Network::Instance().TakeShortestAbandonedConnectMs(target);
}

uint64_t CurrentStep() {
    return Network::Instance().CurrentStep();
}

std::size_t OpenSocketCount() {
    return Network::Instance().OpenSockets();
}

bool ReadsFrom(const SocketAddress& reader, const SocketAddress& writer, Reads* reads) {
    return Network::Instance().ReadsFrom(reader, writer, reads);
}

}  // namespace sim
}  // namespace platform
