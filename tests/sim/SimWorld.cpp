#include "SimWorld.h"

#include <unistd.h>
#include <cstdio>

#include "core/CGameRelay.h"
#include "net/CTCPServer.h"
#include "platform/Sockets.h"
#include "sim-common/GameMessages.h"
#include "sim-common/ReconnectMessages.h"
#include "sim-common/ReferenceWire.h"

namespace {

// The game window is always in front: no alert thread is ever started.
class QuietAlertServices : public AlertServices {
public:
    platform::WindowHandle ForegroundWindow() override { return Window(); }
    platform::WindowHandle FindWindowByTitle(const std::string&) override { return Window(); }
    bool StartThread(platform::ThreadEntry, void*) override { return false; }
    void PlaySoundFile(const std::string&) override {}
    void ReadKeyboardState(uint8_t state[256]) override {
        for (int i = 0; i < 256; ++i) {
            state[i] = 0;
        }
    }
    void SendKeyEvent(uint8_t, uint8_t, uint32_t) override {}
    void Sleep(uint32_t) override {}

private:
    static platform::WindowHandle Window() { return reinterpret_cast<platform::WindowHandle>(1); }
};

// Simulated time the settling may take: longer than the widest protection
// window and a retry on top.
constexpr uint64_t kSettleBudgetMs = 900000;
constexpr uint32_t kResumeLimit = 5;

uint32_t gCurrentStep = 0;
bool gTracing = false;

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// An address of this process's own, so that runs in parallel processes never
// meet each other's listeners when a closed resume port is opened again.
std::string ProcessAddress() {
    const unsigned pid = static_cast<unsigned>(getpid());
    return "127.91." + std::to_string((pid >> 8) % 250 + 1) + "." + std::to_string(pid % 250 + 1);
}

}  // namespace

uint32_t SimWorld::CurrentStep() {
    return gCurrentStep;
}

void SimWorld::SetTracing(bool on) {
    gTracing = on;
}

SimWorld::SimWorld(const FaultPlan& plan_, FaultAdapter& adapter_)
    : plan(plan_),
      adapter(adapter_),
      random(plan_.stepSeed),
      alerts(std::make_unique<QuietAlertServices>()),
      botLog("hostbot",
             [this](const std::string& line) {
                 // The resume port differs from run to run; the rest of the
                 // line is in the answer's bytes anyway.
                 if (!StartsWith(line, "[hostbot] handshake answered")) {
                     MixText(line);
                 }
             }),
      oracle(0, 0, 0) {}

SimWorld::~SimWorld() {
    game.Close();
    botLink.Close();
    resumeLinks.clear();
    host.reset();
    gProxyHost.store(nullptr);
}

bool SimWorld::Start() {
    platform::StartSocketLibrary();
    adapter.StartRun(plan.stepSeed);
    botAddress = ProcessAddress();
    if (!botListener.Listen(botAddress, 0) || !resumeListener.Listen(botAddress, 0)) {
        return false;
    }
    ProxySettings settings;
    settings.listenPort = 0;
    settings.hostBotAddresses = {platform::ParseIPv4(botAddress)};
    settings.moduleDirectory = directory.WithSeparator();
    settings.alertServices = alerts.get();
    host = std::make_unique<CProxyHost>(nullptr, settings);
    if (!host->IsListening()) {
        return false;
    }
    gProxyHost.store(host.get());
    host->SetRemoteServer(botAddress);
    host->SetRemotePort(botListener.Port());

    sessionSettings.playerId = static_cast<uint8_t>(random.Between(1, 6));
    sessionSettings.emptySlotLimit = plan.emptySlotLimit;
    sessionSettings.intervalMs = plan.intervalMs;
    sessionSettings.lobbyMs = plan.lobbyMs;
    sessionSettings.ackPeriodMs = plan.ackPeriodMs;
    sessionSettings.playWhileAway = plan.playWhileAway;
    sessionSettings.resumeKey = static_cast<uint32_t>(random.Next());
    session = std::make_unique<CHostBotSession>(sessionSettings, &botLog);
    session->SetResumePort(resumeListener.Port());
    oracle = RelayOracle(sessionSettings.playerId, sessionSettings.resumeKey, plan.emptySlotLimit);

    const uint16_t listenPort =
        platform::NetworkToHost16(host->GetListenServer()->GetSocketAddress()->port);
    if (!game.ConnectTo("127.0.0.1", listenPort)) {
        return false;
    }
    game.Queue(BuildJoinRequest("sim"));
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
        if (session->HasStarted() ? nowMs - session->StartedAtMs() >= plan.lengthMs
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
    silenceUntilMs = refuseUntilMs = dropUntilMs = hangUntilMs = 0;
    rejectNext = answerCloseNext = replayCutNext = afterResumeNext = false;
    closeLinkAtMs = 0;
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
                              std::to_string(botLinkUp) + ", delivered " +
                              std::to_string(oracle.Delivered()) + "/" +
                              std::to_string(oracle.Expected()) + ", bot has " +
                              std::to_string(session->ReceivedCount()) + "/" +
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
    result.traceHash = hash;
    return result;
}

bool SimWorld::Settled() {
    CGameRelay* relay = host->GetRelay();
    if (relay == nullptr) {
        return relaySeen && (gameLeft || gameClosedByProxy);
    }
    return relay->IsSynchronized() && !relay->IsWaitingToRetry() && botLinkUp && !gameLeft &&
           oracle.Delivered() == oracle.Expected() && session->Actions().Highest() == actionsSent &&
           relay->GetLocalPacketCount() == gamePacketsSent &&
           session->ReceivedCount() == gamePacketsSent;
}

void SimWorld::JudgeEnding() {
    CGameRelay* relay = host->GetRelay();
    if (relay != nullptr) {
        // Whole again: once the host bot acknowledges everything, nothing
        // may stay in the resend buffer.
        const ByteArray ack = BuildAck(session->ReceivedCount());
        oracle.OnBotConfirmed(session->ReceivedCount());
        botLink.Queue(ack);
        botLink.Flush();
        for (int i = 0; i < 3 && !oracle.Failed(); ++i) {
            Step(0, true);
        }
        relay = host->GetRelay();
        if (relay != nullptr && relay->GetResendBufferSize() != 0) {
            oracle.Fail("resend-holds-acknowledged",
                        std::to_string(relay->GetResendBufferSize()) +
                            " packets kept after the host bot acknowledged all");
        }
        result.ending = "alive";
        return;
    }
    if (gameLeft) {
        result.ending = "game left";
    } else if (rejected && oracle.RejectLogged()) {
        result.ending = "rejected";
    } else if (lastResumeCount >= kResumeLimit) {
        result.ending = "resume limit";
    } else {
        oracle.Fail("ended-without-cause", "the relay ended after " +
                                               std::to_string(lastResumeCount) +
                                               " resumes with nothing in the plan to explain it");
    }
}

void SimWorld::Step(uint32_t dtMs, bool settling) {
    ++step;
    gCurrentStep = step;
    nowMs += dtMs;
    clock.AdvanceMilliseconds(dtMs);
    Mix(&dtMs, sizeof dtMs);
    if (!settling) {
        ApplyDueFaults();
    }
    if (nowMs >= hangUntilMs) {
        for (ResumeLink& link : resumeLinks) {
            if (link.state == ResumeLink::State::kHung) {
                link.peer.Close();
            }
        }
    }
    UpdateResumeOutcome();
    GamePhaseBeforeHost(settling);
    BotPhase();

    host->Update(0);
    adapter.AfterHostUpdate();
    CGameRelay* relay = host->GetRelay();
    if (relay != nullptr) {
        relaySeen = true;
        lastResumeCount = relay->GetResumeCount();
    } else if (relaySeen) {
        relayEnded = true;
    }

    GamePhaseAfterHost();
    ReadLog();
    oracle.AfterStep(nowMs, relay, gamePacketsSent);
}

void SimWorld::ApplyDueFaults() {
    // Faults wait until protection is armed (the game has had a real time
    // slot through the relay): a break before that ends the relay by design.
    if (!session->HasStarted() || !gameHadTimeSlot) {
        return;
    }
    const uint64_t sinceStart = nowMs - session->StartedAtMs();
    while (nextFault < plan.faults.size() && plan.faults[nextFault].atMs <= sinceStart &&
           plan.faults[nextFault].atMs <= plan.lengthMs) {
        ApplyFault(plan.faults[nextFault]);
        MixText(DescribePlanFault(plan.faults[nextFault]));
        ++nextFault;
    }
}

void SimWorld::ApplyFault(const PlanFault& fault) {
    switch (fault.kind) {
        case PlanFaultKind::kClose:
            BreakBotLink(false);
            break;
        case PlanFaultKind::kReset:
            BreakBotLink(true);
            break;
        case PlanFaultKind::kSilence:
            if (botLinkUp) {
                silenceUntilMs = nowMs + fault.lengthMs;
            }
            break;
        case PlanFaultKind::kRefuseResume:
            refuseUntilMs = nowMs + fault.lengthMs;
            break;
        case PlanFaultKind::kDropResume:
            dropUntilMs = nowMs + fault.lengthMs;
            dropMode = fault.dropMode;
            break;
        case PlanFaultKind::kHangResume:
            hangUntilMs = nowMs + fault.lengthMs;
            break;
        case PlanFaultKind::kReject:
            rejectNext = true;
            break;
        case PlanFaultKind::kAnswerClose:
            answerCloseNext = true;
            break;
        case PlanFaultKind::kReplayCut:
            replayCutNext = true;
            replayCutCount = fault.count;
            break;
        case PlanFaultKind::kAfterResume:
            afterResumeNext = true;
            afterResumeMs = fault.lengthMs;
            break;
        case PlanFaultKind::kLag:
            session->StartLag(static_cast<uint32_t>(nowMs), fault.lengthMs);
            SendOnLink(TakeSessionOutput());
            break;
        case PlanFaultKind::kAlert:
            session->SendAlert();
            SendOnLink(TakeSessionOutput());
            break;
        case PlanFaultKind::kGameLeave:
            GameLeaves(true);
            break;
        case PlanFaultKind::kGameDrop:
            GameLeaves(false);
            break;
    }
}

void SimWorld::UpdateResumeOutcome() {
    ConnectOutcome wanted = ConnectOutcome::kAccept;
    if (nowMs < refuseUntilMs) {
        wanted = ConnectOutcome::kRefuse;
    } else if (nowMs < hangUntilMs) {
        wanted = ConnectOutcome::kNeverComplete;
    } else if (nowMs < dropUntilMs && dropMode == ResumeDropMode::kReset) {
        wanted = ConnectOutcome::kResetAfterAccept;
    }
    if (wanted != outcome) {
        networkTakesOutcome = adapter.SetResumeOutcome(wanted, resumeListener, botAddress);
        outcome = wanted;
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
            game.Queue(BuildAction(++actionsSent));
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
    MixText(withLeaveMessage ? "game leaves" : "game drops");
    if (withLeaveMessage) {
        game.Queue(BuildLeave(1));
        ++gamePacketsSent;
        game.Flush();
        game.Close();
    } else {
        game.Reset();
    }
}

void SimWorld::BotPhase() {
    if (!firstLinkTaken) {
        SimPeer accepted = botListener.Accept();
        if (accepted.IsOpen()) {
            botLink = std::move(accepted);
            botLinkUp = true;
            firstLinkTaken = true;
            MixText("first link");
        }
    }
    AcceptResumeLinks();
    ServeResumeLinks();
    if (closeLinkAtMs != 0 && nowMs >= closeLinkAtMs) {
        closeLinkAtMs = 0;
        BreakBotLink(false);
    }
    const bool silent = nowMs < silenceUntilMs;
    if (botLinkUp && !silent) {
        ReadBotLink();
    }
    const bool reachable = botLinkUp && !silent;
    session->Tick(static_cast<uint32_t>(nowMs), reachable);
    SendOnLink(TakeSessionOutput());
    if (reachable && session->HasStarted() && random.Chance(3)) {
        // An acknowledgement at a moment of the host bot's own choosing.
        oracle.OnBotConfirmed(session->ReceivedCount());
        botLink.Queue(BuildAck(session->ReceivedCount()));
    }
    if (botLinkUp && !silent) {
        botLink.Flush();
    }
}

void SimWorld::AcceptResumeLinks() {
    for (;;) {
        SimPeer accepted = resumeListener.Accept();
        if (!accepted.IsOpen()) {
            return;
        }
        MixText("resume link");
        ResumeLink link;
        if (nowMs < hangUntilMs && !networkTakesOutcome) {
            link.state = ResumeLink::State::kHung;
        } else if (nowMs < dropUntilMs) {
            if (dropMode == ResumeDropMode::kClose) {
                accepted.Close();
                continue;
            }
            if (dropMode == ResumeDropMode::kReset) {
                accepted.Reset();
                continue;
            }
            link.state = ResumeLink::State::kDropAfterRequest;
        }
        link.peer = std::move(accepted);
        resumeLinks.push_back(std::move(link));
    }
}

void SimWorld::ServeResumeLinks() {
    for (ResumeLink& link : resumeLinks) {
        if (!link.peer.IsOpen()) {
            continue;
        }
        link.peer.Read();
        if (link.state == ResumeLink::State::kHung) {
            if (link.peer.Ended()) {
                link.peer.Close();
            }
            continue;
        }
        ServeResume(link);
    }
    std::vector<ResumeLink> open;
    for (ResumeLink& link : resumeLinks) {
        if (link.peer.IsOpen()) {
            open.push_back(std::move(link));
        }
    }
    resumeLinks.swap(open);
}

void SimWorld::ServeResume(ResumeLink& link) {
    if (link.state == ResumeLink::State::kAnswerPending) {
        // Whatever comes before the answer: acknowledgements may, game
        // packets may not.
        const wire::Cut cut = wire::TakeFrames(link.peer.Inbox(), true);
        for (const ByteArray& packet : cut.packets) {
            Mix(packet.data(), packet.size());
            uint32_t count = 0;
            if (packet[0] == wire::kGameHeader) {
                oracle.OnGamePacketBeforeResumeAnswer();
            } else if (packet[1] == wire::kAck && ReadReceivedCount(packet, &count)) {
                oracle.OnProxyAck(count);
            }
        }
        if (link.peer.Ended()) {
            link.peer.Close();
        } else if (step >= link.answerAtStep) {
            AnswerResume(link);
        }
        return;
    }
    const wire::Cut cut = wire::CutFrames(link.peer.Inbox(), true);
    if (cut.packets.empty()) {
        if (cut.badFrame) {
            oracle.OnBadFrameAtBot();
        }
        if (cut.badFrame || link.peer.Ended()) {
            link.peer.Close();
        }
        return;
    }
    const ByteArray& opening = cut.packets[0];
    Mix(opening.data(), opening.size());
    oracle.OnResumeOpening(opening);
    if (link.state == ResumeLink::State::kDropAfterRequest ||
        !ReadResumeRequest(opening, &link.request)) {
        link.peer.Close();
        return;
    }
    link.peer.Inbox().erase(0, opening.size());
    if (random.Chance(25)) {
        // A slow answer, overtaken by an acknowledgement: the relay must
        // wait for the answer itself before it sends the game's packets.
        oracle.OnBotConfirmed(session->ReceivedCount());
        link.peer.Queue(BuildAck(session->ReceivedCount()));
        link.peer.Flush();
        link.state = ResumeLink::State::kAnswerPending;
        link.answerAtStep = step + random.Between(1, 4);
        return;
    }
    AnswerResume(link);
}

void SimWorld::AnswerResume(ResumeLink& link) {
    const wire::Cut early = wire::TakeFrames(link.peer.Inbox(), true);
    for (const ByteArray& packet : early.packets) {
        if (packet[0] == wire::kGameHeader) {
            oracle.OnGamePacketBeforeResumeAnswer();
        }
    }
    const ResumeRequest request = link.request;
    if (rejectNext || session->CheckResume(request) != ResumeCheck::kAccept) {
        if (!rejectNext) {
            oracle.Fail("resume-refused", "the host bot could not serve the resume from " +
                                              std::to_string(request.receivedCount));
        }
        rejectNext = false;
        rejected = true;
        session->ChangeResumeKey();
        link.peer.Queue(BuildReject(random.Chance(50) ? kRejectInvalidData : kRejectUnknownPlayer));
        link.peer.Flush();
        link.peer.Close();
        return;
    }

    if (botLinkUp) {
        botLink.Close();
    }
    botLink = std::move(link.peer);
    botLinkUp = true;
    silenceUntilMs = 0;
    session->Resume(request.receivedCount);
    std::vector<ByteArray> batch = TakeSessionOutput();
    bool closeNow = false;
    if (answerCloseNext) {
        answerCloseNext = false;
        batch.resize(1);
        closeNow = true;
    } else if (replayCutNext) {
        replayCutNext = false;
        if (batch.size() > 1 + replayCutCount) {
            batch.resize(1 + replayCutCount);
        }
        closeNow = true;
    } else if (afterResumeNext) {
        afterResumeNext = false;
        closeLinkAtMs = nowMs + afterResumeMs;
        if (closeLinkAtMs == 0) {
            closeLinkAtMs = 1;
        }
    }
    SendOnLink(batch);
    for (const ByteArray& packet : early.packets) {
        HandleBotPacket(packet);
    }
    botLink.Flush();
    if (closeNow) {
        BreakBotLink(false);
    }
}

void SimWorld::BreakBotLink(bool reset) {
    if (!botLinkUp) {
        return;
    }
    MixText(reset ? "link reset" : "link closed");
    if (reset) {
        botLink.Reset();
    } else {
        // Read what came first, so that the close is a FIN and not a reset.
        ReadBotLink();
        if (botLinkUp && session->HasStarted() && random.Chance(30)) {
            // An acknowledgement that arrives as the link breaks.
            oracle.OnBotConfirmed(session->ReceivedCount());
            botLink.Queue(BuildAck(session->ReceivedCount()));
        }
        botLink.Flush();
        botLink.Close();
    }
    botLinkUp = false;
    silenceUntilMs = 0;
}

void SimWorld::ReadBotLink() {
    botLink.Read();
    const wire::Cut cut = wire::TakeFrames(botLink.Inbox(), true);
    for (const ByteArray& packet : cut.packets) {
        HandleBotPacket(packet);
    }
    if (cut.badFrame) {
        oracle.OnBadFrameAtBot();
    }
    if (botLink.Ended() && botLinkUp) {
        botLink.Close();
        botLinkUp = false;
        MixText("link lost");
    }
}

void SimWorld::HandleBotPacket(const ByteArray& packet) {
    Mix(packet.data(), packet.size());
    const uint8_t header = packet[0];
    const uint8_t id = packet[1];
    if (header == wire::kReconnectHeader) {
        uint32_t count = 0;
        if (id == wire::kAck && ReadReceivedCount(packet, &count)) {
            oracle.OnProxyAck(count);
        } else if (id == wire::kResume) {
            oracle.Fail("resume-on-running-link", "a resume request on a link already resumed");
        }
    }
    session->HandlePacket(header, id, packet, static_cast<uint32_t>(nowMs));
    SendOnLink(TakeSessionOutput());
    if (header == wire::kGameHeader) {
        oracle.CheckBotActions(session->Actions());
    }
}

std::vector<ByteArray> SimWorld::TakeSessionOutput() {
    std::vector<ByteArray> batch = session->TakeOutgoing();
    const uint32_t fresh = session->Sent().SentCount() - recordedSent;
    std::vector<const ByteArray*> games;
    for (const ByteArray& packet : batch) {
        if (packet[0] == wire::kGameHeader) {
            games.push_back(&packet);
        } else if ((packet[1] == wire::kAck || packet[1] == wire::kResume) && packet.size() == 8) {
            oracle.OnBotConfirmed(wire::ReadLE32(packet, 4));
        }
    }
    for (std::size_t i = games.size() - fresh; i < games.size(); ++i) {
        oracle.OnBotGamePacket(*games[i]);
    }
    recordedSent += fresh;
    return batch;
}

void SimWorld::SendOnLink(const std::vector<ByteArray>& packets) {
    if (!botLinkUp) {
        return;
    }
    for (const ByteArray& packet : packets) {
        botLink.Queue(packet);
    }
}

void SimWorld::GamePhaseAfterHost() {
    if (gameLeft || !game.IsOpen()) {
        return;
    }
    game.Read();
    Mix(game.Inbox().data(), game.Inbox().size());
    const wire::Cut cut = wire::TakeFrames(game.Inbox(), false);
    for (const ByteArray& packet : cut.packets) {
        oracle.OnGamePacket(packet);
        uint32_t number = 0;
        if (packet[1] == wire::kJoinAccepted) {
            gameJoined = true;
        } else if (ReadTimeSlotNumber(packet, &number)) {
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
        game.Close();
    }
}

void SimWorld::ReadLog() {
    const std::string path = directory.WithSeparator() + "Reconnect.log";
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return;
    }
    std::fseek(file, static_cast<long>(logOffset), SEEK_SET);
    char chunk[4096];
    std::size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        logPending.append(chunk, count);
        logOffset += count;
    }
    std::fclose(file);
    std::size_t end;
    while ((end = logPending.find("\r\n")) != std::string::npos) {
        const std::string line = logPending.substr(0, end);
        logPending.erase(0, end + 2);
        const std::size_t bracket = line.find("] ");
        const std::string message = bracket == std::string::npos ? line : line.substr(bracket + 2);
        if (!StartsWith(message, "Connecting to remote server")) {
            MixText("relay: " + message);
        }
        oracle.OnLogLine(nowMs, message);
    }
}

void SimWorld::Mix(const void* data, std::size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
}

void SimWorld::MixText(const std::string& text) {
    if (gTracing) {
        std::printf("%8.3f s  step %u  %s\n", nowMs / 1000.0, step, text.c_str());
    }
    Mix(text.data(), text.size());
    Mix("\n", 1);
}
