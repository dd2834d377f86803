#include "LoopbackFaultAdapter.h"

#include "SimListener.h"
#include "SimPeer.h"

bool LoopbackFaultAdapter::SetResumeOutcome(ConnectOutcome outcome, SimListener& resumeListener,
                                            const std::string& address) {
    if (outcome == ConnectOutcome::kRefuse) {
        resumeListener.Close();
        return true;
    }
    if (!resumeListener.IsOpen()) {
        resumeListener.Listen(address, resumeListener.Port());
    }
    return outcome == ConnectOutcome::kAccept;
}

std::unique_ptr<FaultAdapter> MakeFaultAdapter() {
    return std::make_unique<LoopbackFaultAdapter>();
}
