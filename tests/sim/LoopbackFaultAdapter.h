// The fault adapter over real loopback: a refused connect is a closed
// listener; a connect that never completes or is reset after completing is
// staged by the world, since the kernel completes every loopback connect.
#pragma once

#include "FaultAdapter.h"

class LoopbackFaultAdapter : public FaultAdapter {
public:
    const char* Name() const override { return "loopback"; }
    void StartRun(uint64_t) override {}
    bool SetResumeOutcome(ConnectOutcome outcome, SimListener& resumeListener,
                          const std::string& address) override;
};
