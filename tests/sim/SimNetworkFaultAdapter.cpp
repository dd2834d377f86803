/*
 * Drives the simulated network for a test run through one policy object, which the network
 * consults by pointer. StartRun resets the network and the policy from the same seed, and the
 * outcome setters then tell the policy what is to happen to connects to a given endpoint. In a
 * step, BeforeStep has to come ahead of AfterHostUpdate, which reads the settling flag it sets.
 */
#include "SimNetworkFaultAdapter.h"

#include "SimListener.h"
#include "platform/Sockets.h"

SimNetworkFaultAdapter::SimNetworkFaultAdapter() {
    platform::sim::SetPolicy(&policy);
}

// The pointer is taken back in the body, which runs before the policy member is destroyed;
// otherwise the network would be left pointing at a dead object.
SimNetworkFaultAdapter::~SimNetworkFaultAdapter() {
    platform::sim::SetPolicy(nullptr);
}

void SimNetworkFaultAdapter::StartRun(uint64_t seed) {
    platform::sim::ResetNetwork(seed);
    policy.Start(seed);
}

namespace {

uint32_t HostOrderAddress(const std::string& address) {
    const uint32_t parsed = platform::ParseIPv4(address);
    const uint8_t* octets = reinterpret_cast<const uint8_t*>(&parsed);
    return (uint32_t{octets[0]} << 24) | (uint32_t{octets[1]} << 16) | (uint32_t{octets[2]} << 8) |
           octets[3];
}

}  // namespace

bool SimNetworkFaultAdapter::SetResumeOutcome(ConnectOutcome outcome, SimListener& resumeListener,
                                              const std::string& address) {
    if (!resumeListener.IsOpen()) {
        // Close leaves the listener's port as it was, so listening again asks for the same one and
        // the endpoint given to the policy below stays the same.
        resumeListener.Listen(address, resumeListener.Port());
    }
    policy.SetResumeOutcome(
        platform::sim::Endpoint{HostOrderAddress(address), resumeListener.Port()}, outcome);
    return true;
}

bool SimNetworkFaultAdapter::SetFirstConnectOutcome(ConnectOutcome outcome,
                                                    const std::string& address, uint16_t port) {
    policy.SetFirstConnectOutcome(platform::sim::Endpoint{HostOrderAddress(address), port},
                                  outcome);
    return true;
}

void SimNetworkFaultAdapter::BeforeStep(bool settling_) {
    settling = settling_;
    policy.SetSettling(settling);
    if (policy.TickLine()) {
        platform::sim::ReleaseHeld();
    }
}

void SimNetworkFaultAdapter::At(uint64_t nowMs) {
    platform::sim::SetTimeMs(nowMs);
}

int SimNetworkFaultAdapter::PendingResumeConnects() const {
    const platform::sim::Endpoint& resume = policy.ResumeEndpoint();
    // Port 0 means that no resume endpoint has been set; -1 keeps that apart from an endpoint with
    // no connect pending.
    if (resume.port == 0) {
        return -1;
    }
    return static_cast<int>(platform::sim::PendingConnects(resume));
}

uint32_t SimNetworkFaultAdapter::ConnectsBesideRefused() const {
    return platform::sim::ConnectsBesideRefused(policy.ResumeEndpoint());
}

uint64_t SimNetworkFaultAdapter::ShortestResumeConnectGapMs() const {
    return platform::sim::ShortestConnectGapMs(policy.ResumeEndpoint());
}

void SimNetworkFaultAdapter::AfterHostUpdate() {
    // While settling, whatever the network still holds arrives by the next
    // step: the world judges the ending a few steps after its last words.
    const int steps = settling ? SeededNetworkPolicy::kLongestHoldSteps : 1;
    for (int i = 0; i < steps; ++i) {
        platform::sim::Step();
    }
}

std::unique_ptr<FaultAdapter> MakeFaultAdapter() {
    return std::make_unique<SimNetworkFaultAdapter>();
}
