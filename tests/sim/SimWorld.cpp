#include "SimWorld.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>

#include "core/CGameRelay.h"
#include "net/CTCPServer.h"
#include "platform/Sockets.h"
#include "sim-common/GameMessages.h"
#include "sim-common/ReconnectMessages.h"
#include "sim-common/ReferenceWire.h"

namespace {

// Simulated time the settling may take: longer than the widest protection
// window and a retry on top.
constexpr uint64_t kSettleBudgetMs = 900000;
constexpr uint32_t kResumeLimit = 5;

// The relay's schedule as the world knows it, written out anew, with what
// the world adds: its longest step and the seconds clock's second.
constexpr uint64_t kLongestStepMs = 3000;
constexpr uint64_t kSecondsClockMs = 1000;
// The seconds clock's last second before its wrap is 0.295 s long, and a
// difference across the wrap counts it as a whole one.
constexpr uint64_t kShortSecondMs = 705;
constexpr uint64_t kAttemptIntervalMs = 10000;
constexpr uint64_t kSilenceLimitMs = 15000;
constexpr uint64_t kAckIntervalMs = 10000;
constexpr uint64_t kOutageMinuteMs = 60000;
// A resume answered at once: an attempt that hangs until the silence limit,
// the next at once, its connect within a step, the answer up to four steps
// late, and a step to notice.
constexpr uint64_t kRecoveryMs =
    kSilenceLimitMs + kSecondsClockMs + kLongestStepMs + 4 * kLongestStepMs + 2 * kLongestStepMs;

// The seconds clock counts 0 to 4294967 and starts again: a difference
// across its wrap counts the short last second as a whole one.
constexpr uint32_t kSecondsInWrap = 4294968;

uint32_t SecondsBetween(uint32_t then, uint32_t now) {
    return now >= then ? now - then : now + kSecondsInWrap - then;
}

uint32_t gCurrentStep = 0;

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The host bot's address is the process's own: a trace must not depend on it.
std::string WithoutAddress(std::string text, const std::string& address) {
    std::size_t at;
    while (!address.empty() && (at = text.find(address)) != std::string::npos) {
        text.replace(at, address.size(), "HOSTBOT");
    }
    return text;
}

// An address of this process's own, so that runs in parallel processes never
// meet each other's listeners when a closed resume port is opened again.
std::string ProcessAddress() {
    const unsigned pid = static_cast<unsigned>(getpid());
    return "127.91." + std::to_string((pid >> 8) % 250 + 1) + "." + std::to_string(pid % 250 + 1);
}

}  // namespace

RunResult SimWorld::RunPlan(const FaultPlan& plan, FaultAdapter& adapter) {
    const int before = adapter.OpenHandles();
    RunResult result;
    {
        SimWorld world(plan, adapter);
        result = world.Run();
    }
    const int after = adapter.OpenHandles();
    if (!result.violated && after != before) {
        result.violated = true;
        result.violation = {"handle-leak", std::to_string(after - before) +
                                               " sockets or descriptors left open once the "
                                               "proxy host and the world were gone"};
        result.failedStep = result.steps;
    }
    return result;
}

uint32_t SimWorld::CurrentStep() {
    return gCurrentStep;
}

SimWorld::SimWorld(const FaultPlan& plan_, FaultAdapter& adapter_)
    : plan(plan_),
      adapter(adapter_),
      random(plan_.stepSeed),
      clock(plan_.clockStartMs),
      alerts(std::make_unique<SimAlertServices>(plan_.gameInBackground ||
                                                plan_.misbehaviourSeed != 0)),
      oracle(0, 0, 0),
      bot(std::make_unique<SimHostBot>(plan, adapter, random, oracle, trace)),
      callers(plan, oracle, trace) {}

SimWorld::~SimWorld() {
    if (logDescriptor >= 0) {
        close(logDescriptor);
    }
    game.Close();
    bot.reset();
    host.reset();
    gProxyHost.store(nullptr);
}

bool SimWorld::Start() {
    platform::StartSocketLibrary();
    adapter.StartRun(plan.stepSeed);
    adapter.SetWindowBytes(plan.windowBytes);
    if (!bot->Start(ProcessAddress())) {
        return false;
    }
    // Empty time slots are agreed by the handshake answer alone.
    oracle = RelayOracle(bot->PlayerId(), bot->ResumeKey(),
                         plan.noReconnect == 0 ? plan.emptySlotLimit : 0);
    if (plan.firstConnect != 0) {
        firstConnectStaged = adapter.SetFirstConnectOutcome(
            plan.firstConnect == 1 ? ConnectOutcome::kNeverComplete : ConnectOutcome::kRefuseAtOnce,
            bot->Address(), bot->Port());
    }
    ProxySettings settings;
    settings.listenPort = 0;
    settings.hostBotAddresses = {platform::ParseIPv4(bot->Address())};
    settings.moduleDirectory = directory.WithSeparator();
    settings.alertServices = alerts.get();
    host = std::make_unique<CProxyHost>(nullptr, settings);
    if (!host->IsListening()) {
        return false;
    }
    gProxyHost.store(host.get());
    // The game's socket as the connect redirection hands it over: bound to
    // loopback, its address announced with the host bot it wanted.
    platform::SocketAddress gameEnd{};
    if (!game.BindLoopback(&gameEnd)) {
        return false;
    }
    hostBotEnd.family = platform::kAddressFamilyInet;
    hostBotEnd.address = platform::ParseIPv4(bot->Address());
    hostBotEnd.port = platform::HostToNetwork16(bot->Port());
    if (!callers.AnnounceAround(*host, gameEnd, hostBotEnd, nowMs)) {
        return false;
    }

    listenPort = platform::NetworkToHost16(host->GetListenServer()->GetSocketAddress()->port);
    if (!game.ConnectTo("127.0.0.1", listenPort)) {
        return false;
    }
    game.Queue(wire::BuildJoinRequest("sim"));
    gamePacketsSent = 1;
    return true;
}

RunResult SimWorld::Run() {
    if (!Start()) {
        oracle.Fail("world-start", "the simulated world could not open its sockets");
    }
    while (!oracle.Failed() && !relayEnded) {
        if (plan.stepLimit != 0 && step >= plan.stepLimit) {
            break;
        }
        if (callers.GameTurnedAway() && gameClosedByProxy) {
            break;
        }
        if (bot->Session().HasStarted() ? nowMs - bot->Session().StartedAtMs() >= plan.lengthMs
                                        : nowMs >= uint64_t{plan.lengthMs} + plan.lobbyMs + 60000) {
            break;
        }
        const uint32_t roll = random.Between(0, 99);
        const uint32_t dt = roll < 40   ? random.Between(0, 20)
                            : roll < 70 ? random.Between(20, 200)
                            : roll < 90 ? random.Between(200, 1000)
                                        : random.Between(1000, 3000);
        Step(dt, false);
    }

    // Settling: the faults end, the game stops playing, and time runs on
    // until the relay is either whole again or gone.
    bot->EndFaults();
    const uint64_t settleStart = nowMs;
    bool settled = false;
    while (!oracle.Failed() && nowMs - settleStart < kSettleBudgetMs) {
        if (Settled()) {
            settled = true;
            break;
        }
        Step(random.Between(0, 1000), true);
    }
    if (!oracle.Failed() && !settled) {
        CGameRelay* relay = host->GetRelay();
        oracle.Fail("did-not-settle",
                    relay == nullptr
                        ? "relay gone, game connection still open"
                        : "synchronized " + std::to_string(relay->IsSynchronized()) + ", waiting " +
                              std::to_string(relay->IsWaitingToRetry()) + ", link " +
                              std::to_string(bot->LinkUp()) + ", delivered " +
                              std::to_string(oracle.Delivered()) + "/" +
                              std::to_string(oracle.Expected()) + ", bot has " +
                              std::to_string(bot->Session().ReceivedCount()) + "/" +
                              std::to_string(gamePacketsSent));
    }
    if (!oracle.Failed()) {
        JudgeEnding();
    }

    result.violated = oracle.Failed();
    if (result.violated) {
        result.violation = oracle.First();
        result.failedStep = step;
    }
    result.steps = step;
    result.simulatedMs = nowMs;
    result.breaks = oracle.BreaksLogged();
    result.traceHash = trace.Hash();
    return result;
}

bool SimWorld::Settled() {
    CGameRelay* relay = host->GetRelay();
    if (!callers.AllClosed()) {
        return false;
    }
    if (callers.GameTurnedAway()) {
        return gameClosedByProxy;
    }
    if (garbageStep != 0 && relay != nullptr) {
        // The relay has yet to read the bad frame.
        return false;
    }
    if (relay == nullptr) {
        // A dropped game's leave may still be on its way to the host bot.
        if (droppedOnLiveLinkMs != 0 && !bot->LeaveReceived() && bot->ReadingSinceMs() != 0) {
            return false;
        }
        // The relay's last words, up to the end of its link, reach a host
        // bot that reads.
        if (bot->LinkUp() && bot->ReadingSinceMs() != 0) {
            return false;
        }
        return relaySeen && (gameLeft || gameClosedByProxy);
    }
    // Synchronized stays set from a break until the reconnect completes: the
    // log tells whether an attempt is still open.
    return relay->IsSynchronized() && !relay->IsWaitingToRetry() && !oracle.AttemptOpen() &&
           bot->LinkUp() && !gameLeft && oracle.Delivered() == oracle.Expected() &&
           bot->Session().Actions().Highest() == actionsSent &&
           relay->GetLocalPacketCount() == gamePacketsSent &&
           bot->Session().ReceivedCount() == gamePacketsSent;
}

void SimWorld::JudgeEnding() {
    callers.JudgeEnd(nowMs);
    CheckAlerts(true);
    if (oracle.Failed()) {
        return;
    }
    CGameRelay* relay = host->GetRelay();
    if (callers.GameTurnedAway()) {
        // Its redirect gone, the game's connection was a stray.
        result.ending = "turned away";
        return;
    }
    if (garbageStep != 0 && relay != nullptr) {
        oracle.Fail("bad-frame-kept", "the game sent a bad frame and the relay goes on");
        return;
    }
    // A link lost in the same step ends the relay first; any other end
    // must have its own cause below.
    if (garbageStep != 0 && garbageLogged &&
        host->GetLastRelayEnd() == CGameRelay::EndReason::kBadFrameFromGame) {
        result.ending = "bad frame from game";
        return;
    }
    if (relay != nullptr) {
        // Whole again: once the host bot acknowledges everything, nothing
        // may stay in the resend buffer.
        bot->AcknowledgeAll();
        for (int i = 0; i < 3 && !oracle.Failed(); ++i) {
            Step(0, true);
        }
        relay = host->GetRelay();
        if (relay != nullptr && bot->SpareConnectionsOpen() != 0 && !oracle.Failed()) {
            oracle.Fail("connection-left-open",
                        std::to_string(bot->SpareConnectionsOpen()) +
                            " connections besides the link still open at the host bot");
        }
        if (relay != nullptr && relay->GetResendBufferSize() != 0) {
            oracle.Fail("resend-holds-acknowledged",
                        std::to_string(relay->GetResendBufferSize()) +
                            " packets kept after the host bot acknowledged all");
        }
        result.ending = "alive";
        return;
    }
    if (firstConnectStaged) {
        if (!firstConnectFailLogged ||
            host->GetLastRelayEnd() != CGameRelay::EndReason::kLinkLost) {
            oracle.Fail("first-connect", "the first connect failed and the relay ended otherwise");
            return;
        }
        result.ending = "first connect failed";
    } else if (gameLeft) {
        result.ending = "game left";
    } else if ((bot->Rejected() || bot->RejectSent()) &&
               (oracle.RejectLogged() || oracle.RejectedChats() != 0)) {
        result.ending = "rejected";
    } else if (bot->BadFrameSent() && oracle.BadFrameFromBotLogged()) {
        result.ending = "bad frame from host bot";
    } else if (lastResumeCount >= kResumeLimit && bot->BrokeSinceLastAnswer()) {
        result.ending = "resume limit";
    } else if (plan.noReconnect != 0 && oracle.BreaksLogged() != 0 &&
               host->GetLastRelayEnd() == CGameRelay::EndReason::kLinkLost) {
        result.ending = "link lost, unprotected";
    } else {
        oracle.Fail(
            "ended-without-cause",
            "the relay ended after " + std::to_string(lastResumeCount) +
                " resumes with nothing in the plan to explain it" +
                (lastResumeCount >= kResumeLimit ? " (no break after the last resume)" : ""));
    }
}

void SimWorld::Step(uint32_t dtMs, bool settling) {
    adapter.SetLineMayFail(gameHadTimeSlot && oracle.GameHadArmedSlot());
    adapter.BeforeStep(settling);
    ++step;
    gCurrentStep = step;
    nowMs += dtMs;
    stepTimes.push_back(nowMs);
    clock.AdvanceMilliseconds(dtMs);
    adapter.At(nowMs);
    trace.At(nowMs, step);
    oracle.At(nowMs);
    bot->At(nowMs, step);
    alerts->At(step);
    trace.Mix(&dtMs, sizeof dtMs);
    if (!settling) {
        ApplyDueFaults();
    }
    GamePhaseBeforeHost(settling);
    const uint32_t orderlyEndsBefore = bot->OrderlyEndsRead();
    bot->Step();
    CheckGivenUpConnections(orderlyEndsBefore, host->GetRelay() != nullptr);

    host->Update(0);
    adapter.AfterHostUpdate();
    adapter.RelaySeen(host->GetRelay() != nullptr);
    if (adapter.LineDown()) {
        lineDownLastMs = nowMs;
    }
    CGameRelay* relay = host->GetRelay();
    if (relay == nullptr && !relaySeen && host->GetLastRelayEnd() != CGameRelay::EndReason::kNone) {
        // A relay made and ended within one update: its connect failed in
        // the call itself.
        relaySeen = true;
        relayCreatedMs = nowMs;
    }
    if (relay != nullptr) {
        if (!relaySeen) {
            relayCreatedMs = nowMs;
        }
        relaySeen = true;
        lastResumeCount = relay->GetResumeCount();
    } else if (relaySeen) {
        relayEnded = true;
    }

    GamePhaseAfterHost();
    ReadLog();
    oracle.AfterStep(nowMs, relay, gamePacketsSent);
    ConnectRaceCheck::ResumeSide resume;
    resume.accepting = bot->ResumeAccepting();
    resume.reading = bot->ResumeReading();
    resume.accepts = bot->ResumeAccepts();
    resume.openings = bot->ResumeOpenings();
    raceCheck.AfterStep(nowMs, relay != nullptr, adapter.LineDown(), resume,
                        adapter.PendingResumeConnects(), adapter.ConnectsBesideRefused(),
                        adapter.ShortestResumeConnectGapMs(),
                        adapter.TakeShortestAbandonedConnectMs());
    callers.AfterStep(*host, nowMs, step);
    if (callers.GameTurnedAway() && relaySeen) {
        oracle.Fail("relayed-unannounced",
                    "the game's redirect was pushed off the list, and its connection relayed");
    }
    CheckBadFrameEnd(relay);
    oracle.CheckTold(relay != nullptr, !gameLeft && game.IsOpen());
    CheckOwedReads(relay);
    CheckNoReconnect(relay);
    CheckLeaves();
    if (relay == nullptr && relaySeen && !summaryJudged) {
        summaryJudged = true;
        CheckSummary();
        CheckRelayLines();
    }
    CheckAlerts(false);
    CheckLiveness(relay);
    CheckTimers(relay);
    CheckCauses(relay);
}

void SimWorld::CheckSummary() {
    // A relay whose game started sums it up as it ends, once; one whose game
    // never started says nothing. A game that dropped before it read the
    // host bot's start may or may not have had one.
    const bool started = gameSawStart;
    const bool neverStarted = !bot->Session().HasStarted();
    if (started) {
        std::string due = oracle.SummaryDue(nowMs);
        std::string line = oracle.LastSummary();
        if (replayUncounted) {
            due.erase(due.rfind(", "));
            line.erase(std::min(line.size(), line.rfind(", ")));
        }
        if (oracle.SummaryLines() != 1 || line != due) {
            oracle.Fail("game-summary", std::to_string(oracle.SummaryLines()) +
                                            " summary lines, the last \"" + oracle.LastSummary() +
                                            "\", where \"" + due + "\" was due");
        }
    } else if (neverStarted && oracle.SummaryLines() != 0) {
        oracle.Fail("game-summary", "\"" + oracle.LastSummary() + "\" for a game never started");
    }
}

uint32_t SimWorld::RelaySeconds(uint64_t worldMs) const {
    // The relay's ticks are the world's time from the plan's clock start,
    // modulo 2^32; its seconds those ticks in whole thousands.
    return static_cast<uint32_t>(uint64_t{plan.clockStartMs} + worldMs) / 1000u;
}

void SimWorld::CheckTimers(const CGameRelay* relay) {
    // The relay's time limits fall due on its seconds clock, and it looks
    // every step: each is met in the first step at or past it, never sooner.
    // Where the network tells when the relay last read its link, silence too.
    constexpr uint32_t kSilenceSeconds = 15;
    constexpr uint32_t kConnectSeconds = 10;
    const uint32_t now = RelaySeconds(nowMs);
    if (silenceFrom.known) {
        const bool due = SecondsBetween(RelaySeconds(silenceFrom.ms), now) >= kSilenceSeconds;
        if (due && !timers.disconnect && relay != nullptr) {
            oracle.Fail("silence-late", "the link still counts " +
                                            std::to_string(nowMs - silenceFrom.ms) +
                                            " ms after the relay last read it");
        } else if (timers.silenceBreak && !due) {
            oracle.Fail("timeout-early", "timed out " + std::to_string(nowMs - silenceFrom.ms) +
                                             " ms after the relay last read the link");
        }
    }
    silenceFrom.known = false;
    FaultAdapter::Reads reads;
    if (relay != nullptr && oracle.LinkLive() && armedAtMs != 0 &&
        relay->GetResumeCount() < kResumeLimit && bot->LinkReads(&reads)) {
        silenceFrom.known = true;
        silenceFrom.ms = std::max(reads.lastReadMs, reads.connectMs);
    }
    // The outage timer: where the game reads the relay's bytes in the step
    // they are sent, its marks are the relay's own.
    constexpr uint32_t kOutageSeconds = 60;
    if (adapter.GameSideImmediate() && relay != nullptr && !gameLeft && game.IsOpen() &&
        oracle.GameHadSlot() && oracle.OutageMarkMs() != nowMs &&
        SecondsBetween(RelaySeconds(oracle.OutageMarkMs()), now) >= kOutageSeconds) {
        oracle.Fail("outage-timer-late", "nothing for the game " +
                                             std::to_string(nowMs - oracle.OutageMarkMs()) +
                                             " ms after its last time slot, the timer due");
    }
    if (relay != nullptr && attemptStartMs != 0 && !timers.attemptMoved &&
        SecondsBetween(RelaySeconds(attemptStartMs), now) >= kConnectSeconds) {
        oracle.Fail("connect-timeout-late", "an attempt's connects pending " +
                                                std::to_string(nowMs - attemptStartMs) +
                                                " ms and not given up");
    }
    if (relay != nullptr && firstConnectStaged && plan.firstConnect == 1 &&
        !firstConnectFailLogged &&
        SecondsBetween(RelaySeconds(relayCreatedMs), now) >= kConnectSeconds) {
        oracle.Fail("connect-timeout-late", "the first connect pending " +
                                                std::to_string(nowMs - relayCreatedMs) +
                                                " ms and not given up");
    }
    CheckAckTimes();
    if (relay != nullptr && oracle.LinkLive() && armedAtMs != 0) {
        armedLinkSinceStep = armedLinkSinceStep != 0 ? armedLinkSinceStep : step;
    } else {
        armedLinkSinceStep = 0;
    }
    timers = StepTimers{};
}

void SimWorld::CheckAckTimes() {
    // On a network that delivers each step's bytes by the next, the host bot
    // reads an acknowledgement one step after the relay sent it: two on one
    // armed link are ten seconds of the relay's clock apart, the second in
    // the first step that could send it.
    constexpr uint32_t kAckSeconds = 10;
    uint32_t first = 0;
    uint32_t second = 0;
    if (!bot->TakeAckPair(&first, &second) || !adapter.Prompt() || plan.windowBytes != 0 ||
        first < 2 || second <= first + 1 || armedLinkSinceStep == 0 ||
        armedLinkSinceStep > first - 1 || bot->ReadingSinceMs() == 0 ||
        bot->ReadingSinceMs() >= stepTimes[first - 1]) {
        return;
    }
    const uint32_t sent = RelaySeconds(stepTimes[first - 1]);
    const uint32_t gap = SecondsBetween(sent, RelaySeconds(stepTimes[second - 1]));
    if (gap < kAckSeconds) {
        oracle.Fail("ack-early", "acknowledgements " + std::to_string(gap) + " s apart");
    } else if (SecondsBetween(sent, RelaySeconds(stepTimes[second - 2])) >= kAckSeconds) {
        oracle.Fail("ack-late", "an acknowledgement due a step before it was sent, " +
                                    std::to_string(stepTimes[second - 1] - stepTimes[first - 1]) +
                                    " ms after the one before");
    }
}

void SimWorld::OnTimerLine(const std::string& message) {
    if (StartsWith(message, "Disconnected from remote server")) {
        timers.disconnect = true;
        timers.attemptMoved = true;
        timers.silenceBreak = timers.silenceBreak || message.find("timeout") != std::string::npos;
        attemptStartMs = 0;
    } else if (StartsWith(message, "Reconnected to remote server")) {
        timers.attemptMoved = true;
        attemptStartMs = 0;
    } else if (message == "Connect to remote server timed out") {
        timers.attemptMoved = true;
        if (attemptStartMs != 0 &&
            SecondsBetween(RelaySeconds(attemptStartMs), RelaySeconds(nowMs)) < 10) {
            oracle.Fail("connect-timeout-early", "an attempt gave up " +
                                                     std::to_string(nowMs - attemptStartMs) +
                                                     " ms after it started");
        }
        attemptStartMs = 0;
    } else if (message == "Attempting to reconnect") {
        // Its connect starts now; a later line of this step can only be of
        // this attempt.
        attemptStartMs = nowMs;
        timers.attemptMoved = false;
    }
}

void SimWorld::CheckOwedReads(const CGameRelay* relay) {
    // A reject or a bad frame the relay has read ends it in the update that
    // read it, a reject of a defined reason with its line; an alert read
    // with the game behind another window sounds; an acknowledgement read
    // trims the resend buffer up to its count (one beyond the packets taken
    // is no receipt).
    const SimHostBot::OwedReads read = bot->TakeOwedReads();
    if (read.rejects != 0 && relay != nullptr) {
        oracle.Fail("reject-ignored", "the relay read the host bot's reject and goes on");
    }
    for (const uint32_t reason : {wire::kRejectInvalidData, wire::kRejectUnknownPlayer}) {
        if (bot->RejectsRead(reason) > oracle.RejectLines(reason)) {
            oracle.Fail("reject-line", "the relay read a reject for reason " +
                                           std::to_string(reason) + " and logged no line for it");
        }
    }
    if (read.badFrames != 0 && relay != nullptr) {
        oracle.Fail("bad-frame-from-bot-kept",
                    "the relay read a frame of the host bot's that no reader can cut, and goes on");
    }
    // An alert read in the update that ended the relay may come behind
    // what ended it.
    if (read.alerts != 0 && alerts->GameInBackground() && relay != nullptr) {
        alertReadBehind = true;
    }
    if (read.acked && relay != nullptr) {
        const uint32_t taken = relay->GetLocalPacketCount();
        const uint32_t trimmed = taken - static_cast<uint32_t>(relay->GetResendBufferSize());
        if (read.highestAck <= taken && trimmed < read.highestAck) {
            oracle.Fail("ack-not-trimmed",
                        "the relay read an acknowledgement of " + std::to_string(read.highestAck) +
                            " packets and keeps all but " + std::to_string(trimmed));
        }
    }
}

void SimWorld::CheckNoReconnect(const CGameRelay* relay) {
    if (plan.noReconnect == 0) {
        return;
    }
    // The relay gives up waiting for the handshake answer thirty seconds
    // after it read the join's acceptance: no sooner than thirty seconds
    // after the relay came, no later than thirty after the game had it.
    constexpr uint64_t kAnswerWaitMs = 30000;
    if (noReconnectLines == 0 && relay != nullptr && gameJoinedMs != 0 &&
        nowMs >= gameJoinedMs + kAnswerWaitMs) {
        oracle.Fail("no-reconnect-line", "no line " + std::to_string(nowMs - gameJoinedMs) +
                                             " ms after the join that the game is not protected");
    }
    if (noReconnectLines != 0 && relay != nullptr && relay->GetResendBufferSize() != 0) {
        oracle.Fail("no-reconnect-kept",
                    std::to_string(relay->GetResendBufferSize()) +
                        " packets kept for a host bot that offers no reconnect");
    }
}

void SimWorld::OnRelayLine(const std::string& message) {
    if (StartsWith(message, "Connecting to remote server")) {
        ++connectingLines;
        const std::string due = "Connecting to remote server " + bot->Address() + " on port " +
                                std::to_string(bot->Port());
        if (message != due || connectingLines > 1) {
            oracle.Fail("connecting-line", "\"" + WithoutAddress(message, bot->Address()) +
                                               "\", line " + std::to_string(connectingLines));
        }
    } else if (message == "Join request accepted by remote server") {
        ++joinLines;
    } else if (message == "Game started, disconnect protection enabled") {
        ++protectedStartLines;
    } else if (StartsWith(message, "Local player disconnected, code: ")) {
        ++gameGoneLines;
    }
}

void SimWorld::CheckRelayLines() {
    // As the relay ends: the lines it owes the operator of its connect, each
    // join it passed on (a misbehaving host bot may send more), a protected
    // start when the handshake answer came before the start, and the game's
    // leaving.
    const bool gone = host->GetLastRelayEnd() == CGameRelay::EndReason::kGameGone;
    std::string wrong;
    if (connectingLines != 1) {
        wrong = std::to_string(connectingLines) + " lines of the relay's connect";
    } else if (gameJoined && (joinLines == 0 || joinLines < joinsAtGame)) {
        wrong = std::to_string(joinLines) + " join lines for " + std::to_string(joinsAtGame) +
                " joins the game had";
    } else if (gameSawStart && (bot->AnsweredBeforeStart()
                                    ? protectedStartLines == 0
                                    : plan.misbehaviourSeed == 0 && protectedStartLines != 0)) {
        wrong = std::to_string(protectedStartLines) + " lines of a protected start, the answer " +
                (bot->AnsweredBeforeStart() ? "before" : "after") + " the start";
    } else if (gameGoneLines != (gone ? 1u : 0u)) {
        wrong = std::to_string(gameGoneLines) + " lines of the game's leaving, the relay " +
                (gone ? "ended by it" : "ended otherwise");
    }
    if (!wrong.empty()) {
        oracle.Fail("relay-lines", wrong);
    }
}

void SimWorld::OnProtectionLine(const std::string& message) {
    const std::string unprotected = "Game to host bot " + bot->Address() + ":" +
                                    std::to_string(bot->Port()) +
                                    " not protected: the host bot offers no reconnect";
    if (StartsWith(message, "Game to host bot ") &&
        message.find("offers no reconnect") != std::string::npos) {
        oracle.OnNoReconnect();
        if (plan.noReconnect == 0 || message != unprotected || ++noReconnectLines > 1 ||
            nowMs < relayCreatedMs + 30000) {
            oracle.Fail("no-reconnect-line", "\"" + WithoutAddress(message, bot->Address()) +
                                                 "\" " + std::to_string(nowMs - relayCreatedMs) +
                                                 " ms after the game came");
        }
    } else if (plan.noReconnect != 0 && (StartsWith(message, "Handshake complete") ||
                                         message == "Game started, disconnect protection enabled" ||
                                         message == "Attempting to reconnect")) {
        oracle.Fail("unprotected-armed",
                    "\"" + message + "\" with a host bot that offers no reconnect");
    }
}

void SimWorld::CheckLeaves() {
    // The proxy leaves for the game only when the game has gone without its
    // own leave reaching the host bot, and then once. (A game that leaves
    // and closes with bytes unread resets its connection, which may discard
    // its leave before the relay reads it.)
    const uint32_t proxy = bot->ProxyLeaves();
    if (proxy > 1 || (proxy == 1 && (!gameLeft || bot->GameLeaves() != 0))) {
        oracle.Fail("proxy-leave", std::to_string(proxy) + " leaves of the proxy's, " +
                                       std::to_string(bot->GameLeaves()) +
                                       " of the game's; the game " +
                                       (gameDropped ? "dropped"
                                        : gameLeft  ? "left"
                                                    : "plays"));
    }
}

void SimWorld::CheckCauses(const CGameRelay* relay) {
    // A resume counts only when the host bot answered a resume request.
    const uint32_t answered = bot->Session().ResumeCount();
    const uint32_t counted = relay != nullptr ? relay->GetResumeCount() : lastResumeCount;
    if (counted > answered || oracle.ResumesLogged() > answered ||
        oracle.ResumedChats() > answered) {
        oracle.Fail("resume-unasked", std::to_string(counted) + " resumes counted, " +
                                          std::to_string(oracle.ResumesLogged()) + " logged, " +
                                          std::to_string(oracle.ResumedChats()) +
                                          " told the player; the host bot answered " +
                                          std::to_string(answered) + " resume requests");
    }
    if (oracle.BadFrameFromBotLogged() && !bot->BadFrameSent()) {
        oracle.Fail("bad-frame-without-cause",
                    "a bad frame from the host bot logged, and it sent none");
    }
    // One alert of each kind at a time, and a log line for each.
    if (alerts->Running() > 2) {
        oracle.Fail("alerts-unbounded", std::to_string(alerts->Running()) + " alerts running");
    }
    if (oracle.AlertsLogged() != alerts->Started()) {
        oracle.Fail("alert-log", std::to_string(oracle.AlertsLogged()) + " alert lines for " +
                                     std::to_string(alerts->Started()) + " alerts started");
    }
    if ((oracle.RejectLogged() || oracle.RejectedChats() != 0) && !bot->Rejected() &&
        !bot->RejectSent()) {
        oracle.Fail("reject-without-cause", "a reject logged, and the host bot sent none");
    }
    // Each reason has its line, a reason of no meaning none; and a reject
    // ends the relay in the step that reads it.
    for (const uint32_t reason : {wire::kRejectInvalidData, wire::kRejectUnknownPlayer}) {
        if (oracle.RejectLines(reason) > bot->RejectsSent(reason)) {
            oracle.Fail("reject-line", std::to_string(oracle.RejectLines(reason)) +
                                           " reject lines for reason " + std::to_string(reason) +
                                           ", and the host bot sent " +
                                           std::to_string(bot->RejectsSent(reason)));
        }
    }
    if (oracle.RejectedChats() != 0 && relay != nullptr) {
        oracle.Fail("reject-kept",
                    "the player was told of the host bot's reject, and the relay "
                    "goes on");
    }
}

void SimWorld::CheckGivenUpConnections(uint32_t orderlyEndsBefore, bool relayLivedBefore) {
    if (oracle.Failed()) {
        return;
    }
    // The relay lived on past the close the host bot just read: it gave the
    // connection up, and an orderly close would have let what it still held
    // arrive later.
    if (relayLivedBefore && bot->OrderlyEndsRead() != orderlyEndsBefore) {
        oracle.Fail("given-up-in-order",
                    "the host bot read a FIN on a connection the relay gave up while it lived on");
    }
    if (!adapter.LateDelivery().empty()) {
        oracle.Fail("late-after-give-up", adapter.LateDelivery());
    }
}

void SimWorld::CheckAlerts(bool atEnd) {
    // Each alert lights and puts out three lock keys a cycle, a key event
    // as each goes down and up: twenty cycles for the game's start, ten for
    // a call of the host bot.
    constexpr uint32_t kHornKeyEvents = 20 * 3 * 4;
    constexpr uint32_t kSentryWardKeyEvents = 10 * 3 * 4;
    // Sounds and keys are judged once every alert started has run its course.
    if (atEnd) {
        alerts->Finish();
    }
    if (alerts->Running() != 0 ||
        (!atEnd && alerts->Sounds().size() == judgedSounds && alertLines == judgedSounds)) {
        return;
    }
    judgedSounds = alerts->Sounds().size();
    uint32_t horns = 0;
    uint32_t sentryWards = 0;
    for (const std::string& sound : alerts->Sounds()) {
        if (sound == directory.WithSeparator() + "Horn.wav") {
            ++horns;
        } else if (sound == directory.WithSeparator() + "SentryWard.wav") {
            ++sentryWards;
        } else {
            oracle.Fail("alert-sound", "played \"" + sound + "\"");
            return;
        }
    }
    const std::string counts = std::to_string(horns) + " horns, " + std::to_string(sentryWards) +
                               " calls' sounds, " + std::to_string(alertLines) + " lines";
    if (!alerts->GameInBackground() && !alerts->Sounds().empty()) {
        oracle.Fail("alert-in-front", counts + " with the game window in front");
    } else if (alertLines != alerts->Sounds().size()) {
        oracle.Fail("alert-line", counts);
    } else if (horns > 1 || (plan.misbehaviourSeed == 0 &&
                             sentryWards > alertsCalled + (plan.lobbyAlert ? 1 : 0))) {
        oracle.Fail("alert-count", counts + " for " + std::to_string(alertsCalled) + " calls");
    } else if (alerts->KeyEvents() != horns * kHornKeyEvents + sentryWards * kSentryWardKeyEvents ||
               alerts->LockKeysLit()) {
        oracle.Fail("alert-keys", std::to_string(alerts->KeyEvents()) + " key events for " +
                                      counts + (alerts->LockKeysLit() ? ", a lock key lit" : ""));
    } else if (atEnd && alertReadBehind && sentryWards == 0) {
        oracle.Fail("alert-missed",
                    "the relay read the host bot's call behind another window, and no sound");
    } else if (atEnd && alerts->GameInBackground() && gameSawStart &&
               horns != (bot->AlertBeforeStart() ? 0u : 1u)) {
        // A call in the lobby already drew the player's eye: no horn then.
        oracle.Fail("alert-start",
                    "the game started behind another window, " +
                        std::string(bot->AlertBeforeStart() ? "after a call, " : "") +
                        std::to_string(horns) + " horns");
    }
}

void SimWorld::OnFirstLinkLine(const std::string& message) {
    // A connect gives up after ten seconds of the seconds clock, and in the
    // step that finds them gone (connect-timeout-late).
    constexpr uint64_t kConnectLimitMs = 10000;
    if (message == "Connected to remote server") {
        everConnected = true;
        if (firstConnectStaged) {
            oracle.Fail("first-connect", "connected where the network let no connect through");
        }
    } else if (message == "Connect to remote server timed out") {
        const uint64_t afterMs = nowMs - relayCreatedMs;
        if (!firstConnectStaged || plan.firstConnect != 1 ||
            SecondsBetween(RelaySeconds(relayCreatedMs), RelaySeconds(nowMs)) <
                kConnectLimitMs / kSecondsClockMs) {
            oracle.Fail("first-connect", "the first connect timed out " + std::to_string(afterMs) +
                                             " ms after the game came");
        }
        firstConnectFailLogged = true;
    } else if (message == "Disconnected from remote server due to socket error") {
        if (!firstConnectStaged || plan.firstConnect != 2) {
            oracle.Fail("first-connect", "the first connect failed with nothing to fail it");
        }
        firstConnectFailLogged = true;
    }
}

void SimWorld::CheckBadFrameEnd(const CGameRelay* relay) {
    // The relay reads the game every step: a bad frame ends it within the
    // steps its bytes take to arrive in pieces.
    constexpr uint32_t kStepsToRefuse = 10;
    if (garbageStep != 0 && relay != nullptr && !game.HasQueued() &&
        step > garbageStep + kStepsToRefuse) {
        oracle.Fail("bad-frame-kept", "the relay goes on " + std::to_string(step - garbageStep) +
                                          " steps after the game's bad frame");
    }
}

bool SimWorld::ApplyLocalFault(const PlanFault& fault) {
    switch (fault.kind) {
        case PlanFaultKind::kStray:
            callers.Stray(listenPort, nowMs);
            return true;
        case PlanFaultKind::kSecondGame:
            // Only beside a relay: without one it would be the game of its own.
            if (host->GetRelay() != nullptr) {
                callers.SecondGame(*host, hostBotEnd, listenPort, nowMs);
            }
            return true;
        case PlanFaultKind::kGameGarbage:
            if (host->GetRelay() != nullptr && !gameLeft && game.IsOpen() && garbageStep == 0) {
                // Literal frames: a header byte no game packet has, or a
                // length below the four bytes of the header itself.
                if (fault.count == 0) {
                    game.Queue(ByteArray{0x4A, 0x26, 0x08, 0x00, 1, 2, 3, 4});
                    garbageLine = "Received invalid packet from local player (bad header constant)";
                } else {
                    game.Queue(ByteArray{0xF7, 0x26, 0x03, 0x00, 1, 2, 3, 4});
                    garbageLine = "Received invalid packet from local player (bad length)";
                }
                game.Flush();
                garbageStep = step;
            }
            return true;
        default:
            return false;
    }
}

void SimWorld::CheckLiveness(const CGameRelay* relay) {
    const uint64_t holdMs = uint64_t{adapter.LongestHoldSteps()} * kLongestStepMs;
    // A relay that the host bot's own bad frame or reject ended in the step
    // of the drop, before it read the game's end, owes it no leave.
    const CGameRelay::EndReason end = host->GetLastRelayEnd();
    if (relay == nullptr && droppedOnLiveLinkMs != 0 &&
        ((end == CGameRelay::EndReason::kBadFrameFromHostBot && bot->BadFrameSent()) ||
         (end == CGameRelay::EndReason::kRejected && (bot->RejectSent() || bot->Rejected())))) {
        droppedOnLiveLinkMs = 0;
    }
    // Nor one whose link broke before it saw the drop: its leave, if any,
    // goes on an attempt's connection the host bot has not taken up.
    if (droppedOnLiveLinkMs != 0 && !oracle.LinkLive()) {
        droppedOnLiveLinkMs = 0;
    }
    // A game that drops without its leave message leaves all the same: the
    // relay tells a host bot that reads its link.
    const bool readThrough =
        bot->ReadingSinceMs() != 0 && bot->ReadingSinceMs() <= droppedOnLiveLinkMs;
    if (droppedOnLiveLinkMs != 0 && !bot->LeaveReceived() &&
        (bot->LinkEndsRead() > linkEndsAtDrop ||
         (readThrough && nowMs > droppedOnLiveLinkMs + 2 * kLongestStepMs + holdMs))) {
        oracle.Fail("no-leave-on-drop", "the game dropped " +
                                            std::to_string(nowMs - droppedOnLiveLinkMs) +
                                            " ms ago and the host bot heard no leave");
    }
    if (relay == nullptr || oracle.Failed()) {
        return;
    }
    if (armedAtMs == 0 && oracle.GameHadArmedSlot()) {
        armedAtMs = nowMs;
    }
    const bool gameThere = !gameLeft && game.IsOpen();
    const bool resumesLeft = relay->GetResumeCount() < kResumeLimit;
    // A break the host bot would resume must be resumed within the schedule.
    if (gameThere && resumesLeft && oracle.BrokenSinceMs() != 0 && bot->ResumingSinceMs() != 0) {
        const uint64_t since =
            std::max({oracle.BrokenSinceMs(), bot->ResumingSinceMs(), lineDownLastMs});
        if (nowMs > since + kRecoveryMs + 2 * holdMs) {
            oracle.Fail("no-recovery", "broken for " + std::to_string(nowMs - since) +
                                           " ms while the host bot would resume");
        }
    }
    const bool linked = oracle.LinkLive() && armedAtMs != 0 && bot->LinkUp();
    // A host bot that sends nothing for longer than the limit is a break.
    if (linked && resumesLeft) {
        const uint64_t since = std::max({bot->LastSendMs(), armedAtMs, oracle.LiveSinceMs()});
        if (nowMs > since + kSilenceLimitMs + kSecondsClockMs + kLongestStepMs + holdMs) {
            oracle.Fail("silence-not-taken", "nothing from the host bot for " +
                                                 std::to_string(nowMs - since) +
                                                 " ms, and the link still counts");
        }
    }
    // An armed relay acknowledges on schedule to a host bot that reads,
    // unless a small window holds its acknowledgement behind a replay.
    if (linked && bot->ReadingSinceMs() != 0 && plan.windowBytes == 0) {
        const uint64_t since = std::max({bot->LastAckReadMs(), bot->ReadingSinceMs(), armedAtMs,
                                         oracle.LiveSinceMs(), lineDownLastMs});
        if (nowMs > since + kAckIntervalMs + kSecondsClockMs + kLongestStepMs + holdMs) {
            oracle.Fail("ack-overdue",
                        "no acknowledgement for " + std::to_string(nowMs - since) + " ms");
        }
    }
    // A time-out needs silence: no byte of the host bot's in the last
    // limit's worth of time (the relay cannot have read one sent later).
    // A line that was down lately held the host bot's bytes: they may not
    // have reached the relay, whenever they were sent.
    const bool lineDownLately =
        lineDownLastMs != 0 && nowMs < lineDownLastMs + kSilenceLimitMs + kLongestStepMs;
    if (oracle.SilenceBreaks() != silenceBreaksSeen) {
        silenceBreaksSeen = oracle.SilenceBreaks();
        const uint64_t lastSendMs = bot->LastSendReadMs(step, adapter.LongestHoldSteps());
        if (!lineDownLately &&
            nowMs + kSecondsClockMs + kShortSecondMs < lastSendMs + kSilenceLimitMs) {
            oracle.Fail("timeout-without-silence", "timed out " +
                                                       std::to_string(nowMs - lastSendMs) +
                                                       " ms after the host bot's last bytes");
        }
    }
    if (oracle.BreaksLogged() - oracle.SilenceBreaks() > bot->BreaksMade()) {
        oracle.Fail("break-without-cause",
                    std::to_string(oracle.BreaksLogged() - oracle.SilenceBreaks()) +
                        " breaks logged, the host bot made " + std::to_string(bot->BreaksMade()));
    }
    // The outage timer: an empty time slot or the word that time ran out a
    // minute after the last time slot.
    if (gameThere && oracle.GameHadSlot() &&
        nowMs > oracle.OutageMarkMs() + kOutageMinuteMs + kSecondsClockMs + 3 * kLongestStepMs) {
        oracle.Fail("outage-timer-late", "nothing for the game " +
                                             std::to_string(nowMs - oracle.OutageMarkMs()) +
                                             " ms after its last time slot");
    }
}

void SimWorld::ApplyDueFaults() {
    // Faults wait until protection is armed (the game has had a real time
    // slot through the relay, sent after the handshake answer; a short send
    // of the handshake request can put the first slots before it): a break
    // before that ends the relay by design.
    // A host bot that offers no reconnect never arms it: its faults come
    // once the game plays, and a break ends the relay.
    if (!bot->Session().HasStarted() || !gameHadTimeSlot ||
        (plan.noReconnect == 0 && !oracle.GameHadArmedSlot())) {
        return;
    }
    const uint64_t sinceStart = nowMs - bot->Session().StartedAtMs();
    while (nextFault < plan.faults.size() && plan.faults[nextFault].atMs <= sinceStart &&
           plan.faults[nextFault].atMs <= plan.lengthMs) {
        const PlanFault& fault = plan.faults[nextFault];
        alertsCalled += fault.kind == PlanFaultKind::kAlert ? 1 : 0;
        if (!ApplyLocalFault(fault) && !bot->ApplyFault(fault)) {
            GameLeaves(fault.kind == PlanFaultKind::kGameLeave);
        }
        trace.Text(DescribePlanFault(fault));
        ++nextFault;
    }
}

void SimWorld::GamePhaseBeforeHost(bool settling) {
    if (gameLeft || !game.IsOpen()) {
        return;
    }
    if (giveUpAtMs != 0 && nowMs >= giveUpAtMs) {
        GameLeaves(true);
        return;
    }
    if (gameJoined && !settling && random.Chance(30)) {
        // Now and then a burst, more than the relay reads in one step.
        const uint32_t count = random.Chance(5) ? random.Between(50, 400) : 1;
        for (uint32_t i = 0; i < count; ++i) {
            game.Queue(wire::BuildAction(++actionsSent));
            ++gamePacketsSent;
        }
    }
    game.Flush();
}

void SimWorld::GameLeaves(bool withLeaveMessage) {
    if (gameLeft || !game.IsOpen()) {
        return;
    }
    gameLeft = true;
    gameDropped = !withLeaveMessage;
    trace.Text(withLeaveMessage ? "game leaves" : "game drops");
    // After a bad frame the relay ends on that, before it sees the drop.
    if (!withLeaveMessage && garbageStep == 0 && host->GetRelay() != nullptr && oracle.LinkLive() &&
        bot->ReadingSinceMs() != 0 && adapter.KeepsLastWords()) {
        droppedOnLiveLinkMs = nowMs;
        linkEndsAtDrop = bot->LinkEndsRead();
    }
    if (withLeaveMessage) {
        game.Queue(wire::BuildLeave(1));
        ++gamePacketsSent;
        game.Flush();
        game.Close();
    } else {
        game.Reset();
    }
}

void SimWorld::GamePhaseAfterHost() {
    if (gameLeft || !game.IsOpen()) {
        return;
    }
    game.Read();
    trace.Mix(game.Inbox().data(), game.Inbox().size());
    // A relay that ended in this step sent its last packets: any may be the
    // host bot's.
    const CGameRelay* relay = host->GetRelay();
    oracle.OnRelayReceived(relay != nullptr ? relay->GetRemotePacketCount() : UINT32_MAX);
    const wire::Cut cut = wire::TakeFrames(game.Inbox(), false);
    // The relay's own lag screen around an empty time slot: an end of lag
    // for each player it lists, the slot, and a start of lag for them all
    // (none when it lists all 256, which one message cannot hold).
    constexpr std::size_t kMostInOneStart = 255;
    const auto isStopLag = [](const ByteArray& packet) { return packet[1] == wire::kStopLag; };
    std::size_t wrapEnd = 0;
    for (std::size_t i = 0; i < cut.packets.size(); ++i) {
        const ByteArray& packet = cut.packets[i];
        if (isStopLag(packet) && i >= wrapEnd) {
            std::size_t next = i;
            while (next < cut.packets.size() && isStopLag(cut.packets[next])) {
                ++next;
            }
            const bool wrap =
                next < cut.packets.size() && wire::IsEmptyTimeSlot(cut.packets[next]) &&
                ((next + 1 < cut.packets.size() && cut.packets[next + 1][1] == wire::kStartLag) ||
                 next - i > kMostInOneStart);
            wrapEnd = wrap ? next : 0;
        }
        oracle.OnGamePacket(packet, i < wrapEnd);
        uint32_t number = 0;
        if (packet[1] == wire::kJoinAccepted) {
            gameJoined = true;
            ++joinsAtGame;
            gameJoinedMs = gameJoinedMs != 0 ? gameJoinedMs : nowMs;
        } else if (packet[1] == wire::kGameStarted) {
            gameSawStart = true;
        } else if (wire::ReadTimeSlotNumber(packet, &number)) {
            gameHadTimeSlot = true;
        }
    }
    if (cut.badFrame) {
        oracle.OnBadFrameAtGame(game.Inbox());
    }
    if (oracle.OutOfTimeSeen() && giveUpAtMs == 0) {
        // The game gives up a while after it is told the time has run out.
        giveUpAtMs = nowMs + uint64_t{plan.giveUpSeconds} * 1000 + 1;
    }
    if (game.Ended()) {
        gameClosedByProxy = true;
        callers.GameClosed();
        game.Close();
    }
}

void SimWorld::ReadLog() {
    // The file is read only when the host has logged since the last look:
    // most steps log nothing, and a read call each step was a third of the
    // run's time.
    const uint32_t logged = host->GetLogLineCount();
    if (logged == logLinesRead) {
        return;
    }
    // One descriptor for the run: the relay appends.
    if (logDescriptor < 0) {
        const std::string path = directory.WithSeparator() + "Reconnect.log";
        logDescriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (logDescriptor < 0) {
            return;
        }
    }
    char chunk[4096];
    ssize_t count;
    bool grew = false;
    while ((count = read(logDescriptor, chunk, sizeof chunk)) > 0) {
        logPending.append(chunk, static_cast<std::size_t>(count));
        grew = true;
    }
    if (!grew) {
        return;
    }
    logLinesRead = logged;
    std::size_t end;
    while ((end = logPending.find("\r\n")) != std::string::npos) {
        const std::string line = logPending.substr(0, end);
        logPending.erase(0, end + 2);
        const std::size_t bracket = line.find("] ");
        const std::string message = bracket == std::string::npos ? line : line.substr(bracket + 2);
        if (!StartsWith(message, "Connecting to remote server")) {
            trace.Text("relay: " + WithoutAddress(message, bot->Address()));
        }
        if (StartsWith(message, "Attempting to reconnect")) {
            attemptConnected = false;
        } else if (StartsWith(message, "Reconnected to remote server")) {
            attemptConnected = true;
        }
        if (message == "Disconnected from remote server" &&
            ((oracle.LinkLive() && bot->LinkReset()) ||
             (!oracle.LinkLive() && !attemptConnected))) {
            // A reset is never an orderly end, nor a connect that failed: the
            // relay must say which it met.
            oracle.Fail("break-kind",
                        std::string(oracle.LinkLive() ? "the host bot reset the link"
                                                      : "the attempt's connect never completed") +
                            ", and the relay logged \"" + message + "\"");
        }
        oracle.OnLogLine(nowMs, message);
        if (message == "Reconnected to the game") {
            // Everything the relay had taken from the game beyond what the
            // host bot had went again; of a relay gone in the same step the
            // count can no longer be read.
            if (host->GetRelay() != nullptr) {
                oracle.OnReplayed(host->GetRelay()->GetLocalPacketCount() - bot->LastAnswerCount());
            } else {
                replayUncounted = true;
            }
        }
        callers.OnLogLine(nowMs, message);
        raceCheck.OnLogLine(message);
        OnProtectionLine(message);
        OnTimerLine(message);
        OnRelayLine(message);
        if (!everConnected) {
            OnFirstLinkLine(message);
        }
        alertLines += message == "Window is not active, playing sound" ? 1 : 0;
        if (StartsWith(message, "Received invalid packet from local player")) {
            if (message != garbageLine) {
                oracle.Fail("bad-frame-line",
                            "\"" + message + "\" for " +
                                (garbageLine.empty() ? std::string("no bad frame")
                                                     : "\"" + garbageLine + "\""));
            }
            garbageLogged = true;
        }
    }
}
