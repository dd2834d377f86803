// The fault adapter over real loopback: a refused connect is a closed
// listener; a connect reset after completing is staged by the world, since
// the kernel completes every loopback connect. When this process can have a
// network of its own, connects to the resume port are held there by
// dropping their opening segments: in a share of runs for the plan's hung
// connects (elsewhere the world stages those by ignoring the connection),
// and now and then for seconds as a line that takes no new connections. The
// relay races fresh connects beside the held ones; when the line is back the
// kernel's resends complete them within a second or so, and the world waits
// for them in real time, so that the race is run.
#pragma once

#include <cstdint>
#include <string>

#include "FaultAdapter.h"
#include "SimRandom.h"
#include "support/posix/PrivateNetwork.h"

class LoopbackFaultAdapter : public FaultAdapter {
public:
    LoopbackFaultAdapter();
    ~LoopbackFaultAdapter() override;

    const char* Name() const override { return "loopback"; }
    int OpenHandles() const override;
    void StartRun(uint64_t seed) override;
    bool SetResumeOutcome(ConnectOutcome outcome, SimListener& resumeListener,
                          const std::string& address) override;
    void SetLineMayFail(bool may) override { lineMayFail = may; }
    void BeforeStep(bool settling) override;
    bool LineDown() const override { return lineDown; }

private:
    // Drops connects to the resume port while the plan or the line holds
    // them; lifts the drop, and awaits a held connect, when neither does.
    void UpdateSilence();
    // Waits, in real time, until no connect the drop held is pending: the
    // kernel's resends have completed them.
    void AwaitHeldConnects();

    PrivateNetwork network;
    bool ownNetwork = false;
    SimRandom random{0};
    SimListener* resumeListener = nullptr;
    std::string address;
    bool holdPlannedHangs = false;
    bool planHolds = false;
    bool lineOutages = false;
    bool lineMayFail = false;
    bool lineDown = false;
    uint32_t lineStepsLeft = 0;
    bool silenced = false;
};
