// The fault adapter over the simulated network: it installs a seeded policy
// for the run, and the network itself takes every resume connect outcome.
#pragma once

#include "FaultAdapter.h"
#include "SeededNetworkPolicy.h"

// Most queries go straight to the policy or to the network's own counters; the resume ones first
// ask the policy for its resume endpoint, which SetResumeOutcome supplies. The network's state is
// global to the process, so two adapters alive at once would replace each other's policy, and the
// first one destroyed would clear it for both.
class SimNetworkFaultAdapter : public FaultAdapter {
public:
    SimNetworkFaultAdapter();
    ~SimNetworkFaultAdapter() override;

    const char* Name() const override { return "sim"; }
    void StartRun(uint64_t seed) override;
    bool SetResumeOutcome(ConnectOutcome outcome, SimListener& resumeListener,
                          const std::string& address) override;
    bool SetFirstConnectOutcome(ConnectOutcome outcome, const std::string& address,
                                uint16_t port) override;
    void BeforeStep(bool settling) override;
    void At(uint64_t nowMs) override;
    int PendingResumeConnects() const override;
    uint32_t ConnectsBesideRefused() const override;
    uint64_t ShortestResumeConnectGapMs() const override;
    uint64_t TakeShortestAbandonedConnectMs() override {
        return platform::sim::TakeShortestAbandonedConnectMs(policy.ResumeEndpoint());
    }
    uint32_t LongestHoldSteps() const override { return SeededNetworkPolicy::kLongestHoldSteps; }
    bool KeepsLastWords() const override { return policy.KeepsLastWords(); }
    // Answers from the same policy setting as KeepsLastWords, so the two cannot differ here.
    bool Prompt() const override { return policy.KeepsLastWords(); }
    bool GameSideImmediate() const override { return true; }
    int OpenHandles() const override { return static_cast<int>(platform::sim::OpenSocketCount()); }
    void AfterHostUpdate() override;
    void SetLineMayFail(bool may) override { policy.SetLineMayFail(may); }
    bool LineDown() const override { return policy.LineDown(); }
    void RelaySeen(bool alive) override { policy.RelaySeen(alive); }
    std::string LateDelivery() const override { return policy.LateDelivery(); }
    void SetWindowBytes(uint32_t bytes) override { policy.SetWindowBytes(bytes); }
    bool ReadsFrom(const platform::SocketAddress& reader, const platform::SocketAddress& writer,
                   Reads* reads) const override {
        platform::sim::Reads seen;
        // On false, reads is left untouched, so the caller must look at the result first.
        if (!platform::sim::ReadsFrom(reader, writer, &seen)) {
            return false;
        }
        *reads = Reads{seen.bytes, seen.lastReadMs, seen.connectMs, seen.open};
        return true;
    }

private:
    // The network holds a pointer to this member from the constructor to the destructor, so the
    // adapter must not change its address in between.
    SeededNetworkPolicy policy;
    // Kept from BeforeStep for AfterHostUpdate, where it decides between one network step and the
    // longest hold.
    bool settling = false;
};
