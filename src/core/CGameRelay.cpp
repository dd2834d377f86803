// The relay's life and its update step: supervision of both connections,
// the outage timer and reconnection.
#include "core/CGameRelay.h"

#include <cstdio>
#include <cstdlib>

#include "core/CAttentionAlert.h"
#include "core/CModuleLog.h"
#include "core/RelayCheck.h"
#include "core/RelayCheckPolicy.h"
#include "core/RelayLimits.h"
#include "net/CTCPClient.h"
#include "protocol/CGameProto.h"
#include "protocol/CReconnectProto.h"
#include "util/AddressText.h"
#include "util/Clock.h"
#include "util/Text.h"

using namespace relaylimits;

namespace {

// The reason a leave message gives when the proxy sends it for a game that
// closed its connection without one.
constexpr uint32_t kLeaveReasonDisconnected = 100;

// An IPv4 socket address with nothing else in it: the game's own record may
// carry whatever it left in the padding.
platform::SocketAddress InetAddress(uint32_t networkOrderAddress, uint16_t networkOrderPort) {
    platform::SocketAddress address{};
    address.family = platform::kAddressFamilyInet;
    address.address = networkOrderAddress;
    address.port = networkOrderPort;
    return address;
}

}  // namespace

CGameRelay::CGameRelay(const RelayContext& context_, CTCPSocket* localSocket_,
                       const platform::SocketAddress& hostBot_)
    : context(context_),
      emptyTimeSlot(CGameProto::SEND_W3GS_TIME_SLOT(0)),
      localSocket(localSocket_),
      remoteSocket(new CTCPClient()),
      localPacketCount(0),
      remotePacketCount(0),
      endReason(EndReason::kNone),
      connectStartTime(0),
      hostBot(InetAddress(hostBot_.address, hostBot_.port)),
      gameStarted(false),
      leaveSent(false),
      timeSlotSeen(false),
      resumePort(0),
      resumePlayerId(255),
      localPlayerId(255),
      resumeKey(0),
      emptySlotLimit(0),
      emptySlotsUsed(0),
      lastAckTime(0),
      lastTimeSlotTime(0),
      alertReceived(false),
      joinAccepted(false),
      joinAcceptedTicks(0),
      handshakeAnswered(false),
      noReconnectOffered(false),
      ignoredNoted(false),
      ignoredNoteTicks(0),
      resumeCount(0),
      linkState(LinkState::kConnecting),
      attemptStartTicks(0),
      freshConnectTicks(0),
      freshConnectsStopped(false) {
    localSocket->SetNoDelay(true);
    Log("Connecting to remote server " + AddressToText(hostBot.address) + " on port " +
        ToString(platform::NetworkToHost16(hostBot.port)));
    remoteSocket->SetNoDelay(true);
    remoteSocket->Connect(hostBot);
    connectStartTime = GetTime();
    // A loopback connect may complete at once; say so, as a later completion
    // would.
    if (remoteSocket->CheckConnect()) {
        OnConnected();
    }
}

CGameRelay::~CGameRelay() {
    if (gameStarted) {
        Log(summary.Line(GetTicks()));
    }
    delete localSocket;
    delete remoteSocket;
    CloseSpareConnects();
}

void CGameRelay::SetFD(SocketSet* readSet, SocketSet* writeSet, int* highest) {
    if (localSocket != nullptr) {
        localSocket->SetFD(readSet, writeSet, highest);
    }
    // While connecting the client stays out: CheckConnect polls it.
    if (!remoteSocket->HasError() && remoteSocket->IsConnected()) {
        remoteSocket->SetFD(readSet, writeSet, highest);
    }
}

void CGameRelay::SetWakeFD(SocketSet* wakeSet) {
    SocketSet unused;
    if (localSocket != nullptr && !localSocket->HasError() && localSocket->HasQueuedBytes()) {
        localSocket->SetFD(&unused, wakeSet, nullptr);
    }
    // A refused connect never turns writable but would end every wait at
    // once: it is left out.
    const auto addClient = [&](CTCPClient* client) {
        if (client->HasError()) {
            return;
        }
        if (client->IsConnecting() ? !client->ConnectFailed()
                                   : client->IsConnected() && client->HasQueuedBytes()) {
            client->SetFD(&unused, wakeSet, nullptr);
        }
    };
    addClient(remoteSocket);
    for (CTCPClient* spare : spareConnects) {
        addClient(spare);
    }
}

void CGameRelay::Log(const std::string& message) {
    context.log.Log(message);
}

bool CGameRelay::IsSynchronized() const {
    return linkState == LinkState::kConnecting || linkState == LinkState::kRelaying ||
           linkState == LinkState::kArmed;
}

bool CGameRelay::CheckInvariant(bool holds, const char* what) {
    if (RelayCheckPolicy::Holds(holds, what)) {
        return true;
    }
    if (RelayCheckPolicy::AbortsOnFailure()) {
        std::fprintf(stderr, "Internal error: %s\n", what);
        std::fflush(stderr);
        std::abort();
    }
    Log(std::string("Internal error: ") + what);
    End(EndReason::kInternalError);
    return false;
}

bool CGameRelay::ProtectionArmed() const {
    // Every state of a break was entered from kArmed, which only a resume
    // port allows.
    return linkState != LinkState::kConnecting && linkState != LinkState::kRelaying;
}

bool CGameRelay::MayReconnect() const {
    return ProtectionArmed() && resumeCount < kMaxResumes;
}

CGameRelay::LinkState CGameRelay::LinkedState() const {
    return timeSlotSeen && resumePort != 0 ? LinkState::kArmed : LinkState::kRelaying;
}

void CGameRelay::UpdateArming() {
    // During a break the resume answer settles the state.
    if (linkState == LinkState::kRelaying || linkState == LinkState::kArmed) {
        EnterState(LinkedState());
    }
}

uint32_t CGameRelay::ProtectionWindowSeconds() const {
    // Each empty time slot still to be fed buys one more minute on top of the
    // current one. A later handshake may lower the limit below what was used.
    const int32_t slotsLeft = int32_t{emptySlotLimit} - int32_t{emptySlotsUsed};
    return slotsLeft < 0 ? 0u : static_cast<uint32_t>(slotsLeft + 1) * kOutageTimerSeconds;
}

bool CGameRelay::Update(SocketSet* readSet, SocketSet* writeSet) {
    // 1. The game's connection: its loss always ends the relay.
    if (localSocket->HasError() || !localSocket->IsConnected()) {
        Log("Local player disconnected, code: " + ToString(localSocket->GetErrorCode()) + " (" +
            localSocket->GetErrorName() + ")");
        if (!leaveSent) {
            remoteSocket->QueueBytes(CGameProto::SEND_W3GS_LEAVE(kLeaveReasonDisconnected));
            remoteSocket->DoSend(writeSet);
        }
        End(EndReason::kGameGone);
        return true;
    }

    // 2. From the game.
    localSocket->DoReceive(readSet);
    ExtractLocalPackets();
    ProcessLocalPackets();

    // 3. Outage timer: one empty time slot a minute keeps the game waiting.
    if (timeSlotSeen && SecondsSince(lastTimeSlotTime) >= kOutageTimerSeconds) {
        if (emptySlotsUsed < emptySlotLimit) {
            InjectEmptyTimeSlot();
            ++emptySlotsUsed;
        } else {
            SendLocalChat("Ran out of time to reconnect, Warcraft III will disconnect soon.");
            Log("Ran out of time to reconnect");
        }
        lastTimeSlotTime = GetTime();
    }

    // The handshake answer is due some time after the join.
    ConcludeNoReconnectWhenDue();

    // 4 to 7. The host-bot link.
    SuperviseRemoteLink(readSet, writeSet);
    if (EndsAtOnce()) {
        return true;
    }

    // 8. To the game: everything queued for it in this step leaves now, the
    // player's last chat line among it when the relay ends.
    localSocket->DoSend(writeSet);
    return endReason != EndReason::kNone;
}

void CGameRelay::End(EndReason reason) {
    // The first reason stands, but one that ends the relay at once also
    // ends this step.
    if (endReason == EndReason::kNone || reason == EndReason::kLinkLost ||
        reason == EndReason::kInternalError) {
        endReason = reason;
    }
}

bool CGameRelay::EndsAtOnce() const {
    return endReason == EndReason::kLinkLost || endReason == EndReason::kInternalError;
}

void CGameRelay::SuperviseRemoteLink(SocketSet* readSet, SocketSet* writeSet) {
    // Separate steps, not a chain: each looks at what the one before left. A
    // reconnect started in step 4 or 5 is polled by step 6 at once, and an
    // attempt that ends in steps 4 to 6 leaves the client idle, which step 7
    // turns into the next attempt when that is due. A link waiting to retry
    // has had its error reported.
    // A step that ends the relay at once is the last.
    if (linkState != LinkState::kWaitingToRetry && remoteSocket->HasError()) {
        OnLinkError();
    }
    if (!EndsAtOnce() && remoteSocket->IsConnected()) {
        ServeLink(readSet, writeSet);
    }
    if (!EndsAtOnce() && remoteSocket->IsConnecting()) {
        PollConnects();
    }
    if (!EndsAtOnce() && !remoteSocket->IsConnecting() && !remoteSocket->IsConnected()) {
        OnLinkDown();
    }
}

void CGameRelay::OnLinkError() {
    // Among the errors, a connect that failed at once (found in the update
    // step after the one that started it).
    Log("Disconnected from remote server due to socket error");
    summary.OnBreak(GetTicks());
    if (!MayReconnect()) {
        End(EndReason::kLinkLost);
        return;
    }
    SendLocalChat("You have been disconnected from the server due to a socket error.");
    Reconnect();
}

void CGameRelay::ServeLink(SocketSet* readSet, SocketSet* writeSet) {
    if (ProtectionArmed() &&
        SecondsSince(remoteSocket->GetLastReceiveTime()) >= kSilenceTimeoutSeconds &&
        resumeCount < kMaxResumes) {
        Log("Disconnected from remote server due to " + ToString(kSilenceTimeoutSeconds) +
            " second timeout");
        summary.OnBreak(GetTicks());
        SendLocalChat("You have been timed out from the server.");
        Reconnect();
        return;
    }
    remoteSocket->DoReceive(readSet);
    ExtractRemotePackets();
    ProcessRemotePackets();
    if (EndsAtOnce()) {
        return;
    }
    if (ProtectionArmed() && SecondsSince(lastAckTime) >= kAckIntervalSeconds) {
        remoteSocket->QueueBytes(CReconnectProto::SEND_RECONNECT_ACK(remotePacketCount));
        lastAckTime = GetTime();
    }
    remoteSocket->DoSend(writeSet);
}

void CGameRelay::PollConnects() {
    if (TakeCompletedConnect()) {
        OnConnected();
    } else if (SecondsSince(connectStartTime) >= kConnectTimeoutSeconds) {
        Log("Connect to remote server timed out");
        if (!MayReconnect()) {
            End(EndReason::kLinkLost);
            return;
        }
        Reconnect();
    } else {
        StartFreshConnectWhenDue();
    }
}

void CGameRelay::OnLinkDown() {
    if (linkState == LinkState::kWaitingToRetry) {
        if (GetTicks() - attemptStartTicks >= kAttemptIntervalMs) {
            StartReconnect();
        }
        return;
    }
    // A client that has just failed is step 4's to report, in the next
    // update step.
    if (remoteSocket->HasError()) {
        return;
    }
    Log("Disconnected from remote server");
    summary.OnBreak(GetTicks());
    if (!gameStarted || !MayReconnect()) {
        End(EndReason::kLinkLost);
        return;
    }
    SendLocalChat("You have been disconnected from the server.");
    Reconnect();
}

void CGameRelay::OnConnected() {
    if (linkState == LinkState::kConnecting) {
        Log("Connected to remote server");
        EnterState(LinkState::kRelaying);
        return;
    }
    Log("Reconnected to remote server, waiting for synchronization");
    // Nothing meant for the broken connection may precede the resume request
    // on the new one.
    remoteSocket->ClearSendBuffer();
    remoteSocket->QueueBytes(
        CReconnectProto::SEND_RECONNECT_RESUME(resumePlayerId, resumeKey, remotePacketCount));
    EnterState(LinkState::kResuming);
}

void CGameRelay::Reconnect() {
    if (linkState == LinkState::kArmed) {
        StartReconnect();
        return;
    }
    // The attempt did not reach the resume answer. Close its connections
    // now, with a reset: nothing of them may reach the host bot later. Step 7
    // starts the next attempt once kAttemptIntervalMs have passed since this
    // one started.
    remoteSocket->SetAbortiveClose();
    remoteSocket->Reset();
    CloseSpareConnects();
    EnterState(LinkState::kWaitingToRetry);
}

void CGameRelay::StartReconnect() {
    const uint32_t window = ProtectionWindowSeconds();
    const uint32_t elapsed = SecondsSince(lastTimeSlotTime);
    const uint32_t remaining = elapsed > window ? 0u : window - elapsed;
    SendLocalChat("Attempting to reconnect... (" + ToString(remaining) + " seconds remain)");
    Log("Attempting to reconnect");

    // The broken link goes with a reset: what the system still holds of it
    // (the game's packets, our close) would otherwise reach a host bot still
    // reading it once the line is back, besides their replay on the new link.
    remoteSocket->SetAbortiveClose();
    remoteSocket->Reset();
    remoteSocket->SetNoDelay(true);
    remoteSocket->Connect(ResumeAddress());
    connectStartTime = GetTime();
    attemptStartTicks = GetTicks();
    freshConnectTicks = attemptStartTicks;
    freshConnectsStopped = false;
    EnterState(LinkState::kReconnecting);
}

bool CGameRelay::TakeCompletedConnect() {
    if (remoteSocket->CheckConnect()) {
        CloseSpareConnects();
        return true;
    }
    for (auto spare = spareConnects.begin(); spare != spareConnects.end(); ++spare) {
        if ((*spare)->CheckConnect()) {
            CTCPClient* winner = *spare;
            spareConnects.erase(spare);
            remoteSocket->SetAbortiveClose();
            delete remoteSocket;
            remoteSocket = winner;
            CloseSpareConnects();
            return true;
        }
    }
    return false;
}

void CGameRelay::StartFreshConnectWhenDue() {
    // Only an attempt races; the first connect to the host bot waits alone.
    if (linkState != LinkState::kReconnecting || freshConnectsStopped) {
        return;
    }
    bool refused = remoteSocket->ConnectFailed();
    for (CTCPClient* spare : spareConnects) {
        refused = refused || spare->ConnectFailed();
    }
    if (refused) {
        freshConnectsStopped = true;
    } else if (GetTicks() - freshConnectTicks >= kFreshConnectIntervalMs) {
        StartFreshConnect();
    }
}

void CGameRelay::StartFreshConnect() {
    freshConnectTicks = GetTicks();
    CTCPClient* fresh = new CTCPClient();
    fresh->SetNoDelay(true);
    fresh->Connect(ResumeAddress());
    if (fresh->HasError()) {
        delete fresh;
        freshConnectsStopped = true;
        return;
    }
    spareConnects.push_back(fresh);
    if (spareConnects.size() + 1 > kMaxPendingConnects) {
        // The oldest is remoteSocket: its place goes to the next oldest.
        remoteSocket->SetAbortiveClose();
        delete remoteSocket;
        remoteSocket = spareConnects.front();
        spareConnects.pop_front();
    }
}

void CGameRelay::CloseSpareConnects() {
    for (CTCPClient* spare : spareConnects) {
        spare->SetAbortiveClose();
        delete spare;
    }
    spareConnects.clear();
}

platform::SocketAddress CGameRelay::ResumeAddress() const {
    return InetAddress(hostBot.address, platform::HostToNetwork16(resumePort));
}
