// One proxied game connection: relays W3GS packets between the game and the
// host bot, and once the host bot has offered a resume port and the game is
// running, survives a broken link to the host bot by reconnecting, resuming
// and replaying what the host bot has not acknowledged.
//
// The link to the host bot is always in one LinkState. The life of a break,
// and the file that makes each move:
//   kArmed           the handshake answer gave a resume port and a time slot
//                    has come: a break starts an attempt (CGameRelayRemote.cpp)
//   broken           not a state the relay rests in: the step that sees a
//                    socket error, 15 s of silence or a closed link (steps 4,
//                    5 and 7 of Update, CGameRelay.cpp) ends the relay or
//                    moves on at once; meanwhile the outage timer of step 3
//                    feeds the game an empty time slot a minute
//                    (CGameRelay.cpp, CGameRelayLocal.cpp)
//   kReconnecting    StartReconnect connects to the resume port; until a
//                    connect completes, a fresh one starts beside it every
//                    second and the first to complete is kept (CGameRelay.cpp)
//   kWaitingToRetry  an attempt ended before the resume answer; the next
//                    starts ten seconds after it started (CGameRelay.cpp,
//                    Reconnect and step 7)
//   kResuming        the connect completed and the resume request went out;
//                    the game's packets wait in the resend buffer (step 6 of
//                    CGameRelay.cpp, ProcessLocalPackets in CGameRelayLocal.cpp)
//   kArmed again     the host bot answered the resume: the resend buffer is
//                    trimmed and replayed (CGameRelayRemote.cpp)
// Which state may move to which, and which host-bot messages each takes, is
// one table (CGameRelayStates.cpp). Limits, with their units and reasons, are
// in RelayLimits.h.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "core/CGameSummary.h"
#include "core/RelayContext.h"
#include "net/CSocket.h"
#include "platform/Sockets.h"
#include "protocol/CCommandPacket.h"
#include "util/ByteArray.h"

class CTCPClient;
class CTCPSocket;

class CGameRelay {
public:
    // Where the link to the host bot is. Linked: kRelaying, kArmed,
    // kResuming; the client is connecting in kConnecting and kReconnecting,
    // and idle in kWaitingToRetry.
    enum class LinkState {
        // The first connect to the host bot.
        kConnecting,
        // Linked without protection (no resume port or no time slot yet): a
        // break ends the relay.
        kRelaying,
        // Linked and protected: a break starts an attempt at once.
        kArmed,
        // An attempt's connects are pending.
        kReconnecting,
        // An attempt's connect completed and the resume request went out;
        // the game's packets are held back until the answer.
        kResuming,
        // An attempt ended before the resume answer; the client is idle
        // until the next attempt, ten seconds after this one started.
        kWaitingToRetry,
    };

    // The host bot's reconnect messages, as the state table names them.
    enum class HostBotMessage {
        kHandshakeAnswer,
        kResumeAnswer,
        kAcknowledgement,
        kAlert,
        kReject,
    };

    // Why a relay ended. A lost link or a broken invariant ends it at once;
    // after the others what was queued for the game in that step still
    // leaves, the player's last chat line among it.
    enum class EndReason {
        kNone,
        // The game's connection closed or failed.
        kGameGone,
        kBadFrameFromGame,
        kBadFrameFromHostBot,
        // The host bot refused the player.
        kRejected,
        // The host-bot link broke, or its connect timed out, where no
        // reconnect is allowed.
        kLinkLost,
        // A RELAY_CHECK failed (release builds).
        kInternalError,
    };

    // Takes the accepted socket over and starts connecting to the host bot.
    CGameRelay(const RelayContext& context, CTCPSocket* localSocket,
               const platform::SocketAddress& hostBot);
    ~CGameRelay();

    CGameRelay(const CGameRelay&) = delete;
    CGameRelay& operator=(const CGameRelay&) = delete;

    void SetFD(SocketSet* readSet, SocketSet* writeSet, int* highest);
    // The sockets whose turning writable is worth waking the worker for: a
    // connect that may complete, and bytes waiting to leave.
    void SetWakeFD(SocketSet* wakeSet);
    // One update step; true when the relay is to be destroyed.
    bool Update(SocketSet* readSet, SocketSet* writeSet);

    // Read-only views for tests and diagnostics.
    LinkState GetLinkState() const { return linkState; }
    EndReason GetEndReason() const { return endReason; }
    uint32_t GetLocalPacketCount() const { return localPacketCount; }
    uint32_t GetRemotePacketCount() const { return remotePacketCount; }
    std::size_t GetResendBufferSize() const { return resendBuffer.size(); }
    uint32_t GetResumeCount() const { return resumeCount; }
    uint8_t GetLocalPlayerId() const { return localPlayerId; }
    uint8_t GetEmptySlotsUsed() const { return emptySlotsUsed; }
    // The game's packets go on to the host bot as they come.
    bool IsSynchronized() const;
    bool IsWaitingToRetry() const { return linkState == LinkState::kWaitingToRetry; }
    const ByteArray& GetLaggers() const { return laggers; }

private:
    using PacketQueue = std::deque<CCommandPacket>;

    void Log(const std::string& message);
    // RELAY_CHECK's work: true when the invariant holds (core/RelayCheck.h).
    bool CheckInvariant(bool holds, const char* what);

    // Whether a broken link is to be reconnected, and for how long the game
    // can still be kept waiting: seconds from the last real time slot.
    bool ProtectionArmed() const;
    bool MayReconnect() const;
    uint32_t ProtectionWindowSeconds() const;
    // A linked state as the handshake and the time slots have set it up.
    LinkState LinkedState() const;
    // After a time slot or a handshake answer on a link that is not in a
    // break: arms, or disarms when the answer withdrew the resume port.
    void UpdateArming();
    // Every change of the link's state goes through here, checked against
    // the moves each state declares (CGameRelayStates.cpp).
    void EnterState(LinkState next);
    // Whether the state declares the message as one it acts on.
    bool Takes(HostBotMessage message) const;
    // Records why the relay ends; the relay is destroyed after this step.
    void End(EndReason reason);
    bool EndsAtOnce() const;
    // Steps 4 to 7 of an update; each may end the relay:
    void SuperviseRemoteLink(SocketSet* readSet, SocketSet* writeSet);
    // 4. A socket error on the link or on the attempt's connect.
    void OnLinkError();
    // 5. A connected link: silence check, traffic, acknowledgements.
    void ServeLink(SocketSet* readSet, SocketSet* writeSet);
    // 6. Connects in progress race until one completes or the attempt
    // times out.
    void PollConnects();
    // 7. No connection: waiting to retry, or the link was closed.
    void OnLinkDown();
    // Step 6 on a completed connect: the first link, or the resume request.
    void OnConnected();
    // After a break or a failed attempt: the next attempt, now or when due.
    void Reconnect();
    void StartReconnect();
    // Step 6's poll of the attempt's connects: true when one has completed,
    // which is then remoteSocket, the others closed.
    bool TakeCompletedConnect();
    // While an attempt's connects are pending and none was refused.
    void StartFreshConnectWhenDue();
    void StartFreshConnect();
    // Closes the attempt's connects other than remoteSocket.
    void CloseSpareConnects();
    // The resume port of the host bot's address.
    platform::SocketAddress ResumeAddress() const;

    // Framing of the two byte streams.
    void ExtractLocalPackets();
    void ExtractRemotePackets();

    // The game's side.
    void SendLocalChat(std::string message);
    void InjectEmptyTimeSlot();
    void ProcessLocalPackets();

    // The host bot's side.
    void ProcessRemotePackets();
    void HandleGamePacket(const CCommandPacket& packet);
    void HandleReconnectPacket(const CCommandPacket& packet);
    void HandleResumeAnswer(uint32_t receivedCount);
    // A debug line for a host-bot message the state does not take.
    void NoteIgnored(const char* what);
    // No handshake answer long after the join: the game stays unprotected
    // and the resend buffer is given up.
    void ConcludeNoReconnectWhenDue();
    void HandleReject(uint32_t reason);
    void TopUpEmptyTimeSlots();
    // Both false when an invariant check failed: the caller stops there.
    bool TrimResendBuffer(uint32_t receivedCount);
    bool ReplayResendBuffer();

    RelayContext context;
    // W3GS_TIME_SLOT with interval 0 and no actions: the game waits without
    // moving game time forward. The relay's own, not a static: the worker
    // may still run while the process destroys its statics.
    const ByteArray emptyTimeSlot;
    CTCPSocket* localSocket;
    CTCPClient* remoteSocket;
    // The attempt's other pending connects, oldest first; remoteSocket is
    // older than all of them.
    std::deque<CTCPClient*> spareConnects;
    PacketQueue localPackets;
    PacketQueue remotePackets;
    PacketQueue resendBuffer;
    ByteArray laggers;
    uint32_t localPacketCount;
    uint32_t remotePacketCount;
    // kNone while the relay runs; after an internal error nothing more of
    // the step runs.
    EndReason endReason;
    uint32_t connectStartTime;
    // The host bot's address and the port of the game; resumes go to the
    // same address on resumePort.
    platform::SocketAddress hostBot;
    bool gameStarted;
    bool leaveSent;
    bool timeSlotSeen;
    uint16_t resumePort;
    uint8_t resumePlayerId;
    uint8_t localPlayerId;
    uint32_t resumeKey;
    uint8_t emptySlotLimit;
    uint8_t emptySlotsUsed;
    uint32_t lastAckTime;
    uint32_t lastTimeSlotTime;
    bool alertReceived;
    bool joinAccepted;
    uint32_t joinAcceptedTicks;
    // The host bot answered the handshake; later answers are ignored.
    bool handshakeAnswered;
    // No answer came in time: nothing is kept for a replay.
    bool noReconnectOffered;
    // When the last ignored message was noted (GetTicks).
    bool ignoredNoted;
    uint32_t ignoredNoteTicks;
    uint32_t resumeCount;
    // What the log says of the game when the relay ends.
    CGameSummary summary;
    LinkState linkState;
    // When the last reconnect attempt started, in milliseconds (GetTicks).
    uint32_t attemptStartTicks;
    // When the attempt's newest connect started, in milliseconds (GetTicks).
    uint32_t freshConnectTicks;
    // A connect of the attempt was refused or failed at once: the line
    // answers, so fresh connects would only be refused too.
    bool freshConnectsStopped;
};
