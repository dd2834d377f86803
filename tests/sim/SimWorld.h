// One simulated run: a fake clock, the real proxy host and relay stepped with
// zero waits, a host bot built on the host-bot simulator's session, a game
// that plays numbered actions and reads everything, and the faults of a plan.
// Everything runs on the caller's thread; the plan decides every choice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FaultAdapter.h"
#include "FaultPlan.h"
#include "RelayOracle.h"
#include "SimListener.h"
#include "SimPeer.h"
#include "SimRandom.h"
#include "core/AlertServices.h"
#include "core/CProxyHost.h"
#include "hostbot-sim/CHostBotSession.h"
#include "sim-common/CEventLog.h"
#include "sim-common/ReconnectMessages.h"
#include "support/FakeClock.h"
#include "support/TempDirectory.h"

struct RunResult {
    bool violated = false;
    Violation violation;
    uint32_t failedStep = 0;
    uint32_t steps = 0;
    uint64_t simulatedMs = 0;
    uint32_t breaks = 0;
    uint64_t traceHash = 0;
    // How the run ended: "alive", or what ended the relay.
    std::string ending;
};

class SimWorld {
public:
    SimWorld(const FaultPlan& plan, FaultAdapter& adapter);
    ~SimWorld();

    SimWorld(const SimWorld&) = delete;
    SimWorld& operator=(const SimWorld&) = delete;

    RunResult Run();

    // The step being run, for a crash report.
    static uint32_t CurrentStep();
    // Prints the relay's log lines and the world's events as they happen.
    static void SetTracing(bool on);

private:
    struct ResumeLink {
        enum class State { kAwaitingRequest, kDropAfterRequest, kHung, kAnswerPending };
        SimPeer peer;
        State state = State::kAwaitingRequest;
        ResumeRequest request;
        uint32_t answerAtStep = 0;
    };

    bool Start();
    void Step(uint32_t dtMs, bool settling);
    void ApplyDueFaults();
    void ApplyFault(const PlanFault& fault);
    void UpdateResumeOutcome();
    void GamePhaseBeforeHost(bool settling);
    void GameLeaves(bool withLeaveMessage);
    void BotPhase();
    void AcceptResumeLinks();
    void ServeResumeLinks();
    void ServeResume(ResumeLink& link);
    void AnswerResume(ResumeLink& link);
    void BreakBotLink(bool reset);
    void ReadBotLink();
    void HandleBotPacket(const ByteArray& packet);
    // Takes what the session queued and sends it on the current link (or
    // drops it when there is none), noting every new W3GS packet.
    std::vector<ByteArray> TakeSessionOutput();
    void SendOnLink(const std::vector<ByteArray>& packets);
    void GamePhaseAfterHost();
    void ReadLog();
    void Mix(const void* data, std::size_t size);
    void MixText(const std::string& text);
    bool Settled();
    void JudgeEnding();

    const FaultPlan plan;
    FaultAdapter& adapter;
    SimRandom random;
    FakeClock clock;
    TempDirectory directory;
    std::unique_ptr<AlertServices> alerts;
    std::unique_ptr<CProxyHost> host;
    std::string botAddress;
    SimListener botListener;
    SimListener resumeListener;
    HostBotSessionSettings sessionSettings;
    CEventLog botLog;
    std::unique_ptr<CHostBotSession> session;
    RelayOracle oracle;

    SimPeer botLink;
    bool botLinkUp = false;
    bool firstLinkTaken = false;
    std::vector<ResumeLink> resumeLinks;
    uint32_t recordedSent = 0;

    SimPeer game;
    bool gameJoined = false;
    bool gameHadTimeSlot = false;
    bool gameLeft = false;
    bool gameClosedByProxy = false;
    uint32_t gamePacketsSent = 0;
    uint32_t actionsSent = 0;
    uint64_t giveUpAtMs = 0;

    uint64_t nowMs = 0;
    uint32_t step = 0;
    std::size_t nextFault = 0;
    uint64_t silenceUntilMs = 0;
    uint64_t refuseUntilMs = 0;
    uint64_t dropUntilMs = 0;
    ResumeDropMode dropMode = ResumeDropMode::kClose;
    uint64_t hangUntilMs = 0;
    bool rejectNext = false;
    bool rejected = false;
    bool answerCloseNext = false;
    bool replayCutNext = false;
    uint32_t replayCutCount = 0;
    bool afterResumeNext = false;
    uint32_t afterResumeMs = 0;
    uint64_t closeLinkAtMs = 0;
    bool networkTakesOutcome = true;
    ConnectOutcome outcome = ConnectOutcome::kAccept;
    uint32_t lastResumeCount = 0;
    bool relaySeen = false;
    bool relayEnded = false;

    std::size_t logOffset = 0;
    std::string logPending;
    uint64_t hash = 1469598103934665603ull;
    RunResult result;
};
