#include "LoopbackFaultAdapter.h"

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "SimListener.h"
#include "SimPeer.h"

namespace {

// The kernel resends an unanswered opening segment after 1 s, then 2 s
// more: a held connect completes within this of the line's return.
constexpr int kLongestResendMs = 4000;
constexpr int kPollMs = 20;
// As the simulated network's line: now and then down for a few seconds to
// half a minute of the world's time.
constexpr uint32_t kLineDownPercentPerStep = 1;
constexpr uint32_t kShortestLineDownSteps = 5;
constexpr uint32_t kLongestLineDownSteps = 80;

// Connects of this process (of its network) still waiting for an answer
// from port, by the kernel's own table.
int PendingConnectsTo(uint16_t port) {
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line);
    int pending = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const std::size_t colon = remote.find(':');
        if (state == "02" && colon != std::string::npos &&
            std::stoul(remote.substr(colon + 1), nullptr, 16) == port) {
            ++pending;
        }
    }
    return pending;
}

// Entered once for the process: its sockets all live in it.
bool EnterOwnNetwork(PrivateNetwork& network) {
    static const bool entered = [&network] {
        std::string why;
        return network.Enter(&why);
    }();
    return entered;
}

}  // namespace

LoopbackFaultAdapter::LoopbackFaultAdapter() : ownNetwork(EnterOwnNetwork(network)) {}

LoopbackFaultAdapter::~LoopbackFaultAdapter() {
    if (silenced) {
        network.Restore();
    }
}

void LoopbackFaultAdapter::StartRun(uint64_t seed) {
    if (silenced) {
        network.Restore();
        silenced = false;
    }
    random = SimRandom(seed ^ 0x686F6C64636F6E6Eull);
    holdPlannedHangs = ownNetwork && random.Chance(50);
    lineOutages = ownNetwork && random.Chance(30);
    resumeListener = nullptr;
    planHolds = lineMayFail = lineDown = false;
    lineStepsLeft = 0;
}

bool LoopbackFaultAdapter::SetResumeOutcome(ConnectOutcome outcome, SimListener& listener,
                                            const std::string& address_) {
    resumeListener = &listener;
    address = address_;
    planHolds = outcome == ConnectOutcome::kNeverComplete && holdPlannedHangs;
    if (outcome == ConnectOutcome::kRefuse) {
        listener.Close();
    } else if (!listener.IsOpen()) {
        listener.Listen(address, listener.Port());
    }
    UpdateSilence();
    return outcome == ConnectOutcome::kAccept || outcome == ConnectOutcome::kRefuse ||
           (planHolds && silenced);
}

void LoopbackFaultAdapter::BeforeStep(bool settling) {
    if (lineDown) {
        if (settling || --lineStepsLeft == 0) {
            lineDown = false;
            UpdateSilence();
        }
    } else if (lineOutages && lineMayFail && !settling && resumeListener != nullptr &&
               random.Chance(kLineDownPercentPerStep)) {
        lineDown = true;
        lineStepsLeft = random.Between(kShortestLineDownSteps, kLongestLineDownSteps);
        UpdateSilence();
    }
}

void LoopbackFaultAdapter::UpdateSilence() {
    const bool wanted = (planHolds || lineDown) && resumeListener->IsOpen();
    if (wanted && !silenced) {
        silenced = network.SilenceConnects(address, resumeListener->Port());
    } else if (!wanted && silenced) {
        network.Restore();
        silenced = false;
        AwaitHeldConnects();
    }
}

void LoopbackFaultAdapter::AwaitHeldConnects() {
    // All of them, not the first: which completes first within those
    // milliseconds is the kernel's timing, and a plan must run the same
    // every time.
    for (int waited = 0; waited < kLongestResendMs; waited += kPollMs) {
        if (!resumeListener->IsOpen() || PendingConnectsTo(resumeListener->Port()) == 0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

std::unique_ptr<FaultAdapter> MakeFaultAdapter() {
    return std::make_unique<LoopbackFaultAdapter>();
}

int LoopbackFaultAdapter::OpenHandles() const {
    // The process's descriptors; the directory's own is among them each time.
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) {
        return -1;
    }
    int count = 0;
    while (readdir(listing) != nullptr) {
        ++count;
    }
    closedir(listing);
    return count;
}
