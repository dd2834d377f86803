// One simulated run: a fake clock, the real proxy host and relay stepped with
// zero waits, a host bot built on the host-bot simulator's session, a game
// that plays numbered actions and reads everything, and the faults of a plan.
// Everything runs on the caller's thread; the plan decides every choice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ConnectRaceCheck.h"
#include "FaultAdapter.h"
#include "FaultPlan.h"
#include "RelayOracle.h"
#include "SimAlertServices.h"
#include "SimHostBot.h"
#include "SimLocalCallers.h"
#include "SimPeer.h"
#include "SimRandom.h"
#include "SimTrace.h"
#include "core/AlertServices.h"
#include "core/CGameRelay.h"
#include "core/CProxyHost.h"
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
    // A whole run: the world made, run and taken down; once it is gone no
    // socket or descriptor it or the proxy opened may be left open.
    static RunResult RunPlan(const FaultPlan& plan, FaultAdapter& adapter);

    SimWorld(const FaultPlan& plan, FaultAdapter& adapter);
    ~SimWorld();

    SimWorld(const SimWorld&) = delete;
    SimWorld& operator=(const SimWorld&) = delete;

    RunResult Run();

    // The step being run, for a crash report.
    static uint32_t CurrentStep();
    // Prints the relay's log lines and the world's events as they happen.
    static void SetTracing(bool on) { SimTrace::Printing() = on; }

private:
    bool Start();
    void Step(uint32_t dtMs, bool settling);
    void ApplyDueFaults();
    void GamePhaseBeforeHost(bool settling);
    void GameLeaves(bool withLeaveMessage);
    void GamePhaseAfterHost();
    // The faults of the game's machine: strays, a second game, garbage.
    bool ApplyLocalFault(const PlanFault& fault);
    void CheckBadFrameEnd(const CGameRelay* relay);
    // The alerts: sounds only with the game window behind, the horn when
    // the game starts, one sound per call of the host bot at most, the lock
    // keys put out again.
    void CheckAlerts(bool atEnd);
    void OnFirstLinkLine(const std::string& message);
    void ReadLog();
    void CheckLiveness(const CGameRelay* relay);
    // What only the host bot's own messages may cause: resumes, the player
    // told of them, the ends that a reject or a bad frame gives; and what
    // no flood of them may grow: the alerts running.
    void CheckCauses(const CGameRelay* relay);
    void CheckGivenUpConnections(uint32_t orderlyEndsBefore, bool relayLivedBefore);
    // The line that sums the game up as the relay ends.
    void CheckSummary();
    // The proxy's leave for a game that dropped: then only, and once.
    void CheckLeaves();
    // What the relay owes the host bot's messages it has read.
    void CheckOwedReads(const CGameRelay* relay);
    // A host bot that offers no reconnect: the relay says so once, in time,
    // keeps nothing for a replay and arms nothing.
    void CheckNoReconnect(const CGameRelay* relay);
    void OnProtectionLine(const std::string& message);
    void OnRelayLine(const std::string& message);
    void CheckRelayLines();
    // The time-outs in the very step they fall due on the relay's clock.
    uint32_t RelaySeconds(uint64_t worldMs) const;
    void CheckTimers(const CGameRelay* relay);
    void OnTimerLine(const std::string& message);
    void CheckAckTimes();
    bool Settled();
    void JudgeEnding();

    const FaultPlan plan;
    FaultAdapter& adapter;
    SimRandom random;
    SimTrace trace;
    FakeClock clock;
    TempDirectory directory;
    std::unique_ptr<SimAlertServices> alerts;
    std::unique_ptr<CProxyHost> host;
    RelayOracle oracle;
    ConnectRaceCheck raceCheck{oracle};
    std::unique_ptr<SimHostBot> bot;
    SimLocalCallers callers;
    uint16_t listenPort = 0;
    platform::SocketAddress hostBotEnd{};

    SimPeer game;
    bool gameJoined = false;
    bool gameHadTimeSlot = false;
    bool gameLeft = false;
    bool gameDropped = false;
    uint64_t gameJoinedMs = 0;
    uint32_t noReconnectLines = 0;
    bool alertReadBehind = false;
    uint32_t connectingLines = 0;
    uint32_t joinLines = 0;
    uint32_t joinsAtGame = 0;
    uint32_t protectedStartLines = 0;
    uint32_t gameGoneLines = 0;
    bool summaryJudged = false;
    bool replayUncounted = false;
    // The attempt under way has a connection to the resume port.
    bool attemptConnected = false;
    // What this step's log said of the link's timers.
    struct StepTimers {
        bool disconnect = false;
        bool silenceBreak = false;
        bool attemptMoved = false;
    };
    StepTimers timers;
    // When the open attempt started its connect; 0 with none open.
    uint64_t attemptStartMs = 0;
    // Since when, as of the last step, the relay has read nothing of its
    // armed link, where the network tells.
    struct SilenceFrom {
        bool known = false;
        uint64_t ms = 0;
    };
    SilenceFrom silenceFrom;
    // The world's time of every step so far, by its number.
    std::vector<uint64_t> stepTimes{0};
    // Since which step the relay's link has been armed and carrying the game.
    uint32_t armedLinkSinceStep = 0;
    bool gameClosedByProxy = false;
    uint32_t gamePacketsSent = 0;
    uint32_t actionsSent = 0;
    uint64_t giveUpAtMs = 0;
    // The game sent a frame the relay must refuse: when, and which line
    // the relay must log for it.
    uint32_t garbageStep = 0;
    std::string garbageLine;
    bool garbageLogged = false;
    bool gameSawStart = false;
    // The first connect the network fails as the plan asks, and what the
    // log said of the first link.
    bool firstConnectStaged = false;
    bool everConnected = false;
    bool firstConnectFailLogged = false;
    uint64_t relayCreatedMs = 0;
    uint32_t alertsCalled = 0;
    uint32_t alertLines = 0;
    // Sounds judged so far: a step without a new one or a new line changes
    // nothing to judge.
    std::size_t judgedSounds = 0;

    uint64_t nowMs = 0;
    uint32_t step = 0;
    std::size_t nextFault = 0;
    uint32_t lastResumeCount = 0;
    bool relaySeen = false;
    bool relayEnded = false;
    // When the relay's protection was first seen armed; 0 before.
    uint64_t armedAtMs = 0;
    // The game dropped its connection while the host bot read a live link.
    uint64_t droppedOnLiveLinkMs = 0;
    uint32_t silenceBreaksSeen = 0;
    uint32_t linkEndsAtDrop = 0;
    // The last moment the line to the host bot was seen down; 0 if never.
    uint64_t lineDownLastMs = 0;

    int logDescriptor = -1;
    uint32_t logLinesRead = 0;
    std::string logPending;
    RunResult result;
};
