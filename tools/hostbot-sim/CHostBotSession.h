// The one player's game as the host bot plays it, apart from the sockets:
// join, lobby, numbered time slots, lag screens, the end of the session, and
// the host bot's half of the reconnect protocol (handshake, acknowledgements,
// resume with replay). Whatever it sends waits in TakeOutgoing for the
// player's current connection; every W3GS packet is also kept, numbered,
// until the proxy acknowledges it.
#pragma once

#include <cstdint>
#include <vector>

#include "hostbot-sim/CSentPacketStore.h"
#include "sim-common/CEventLog.h"
#include "sim-common/CSequenceTracker.h"
#include "sim-common/ReconnectMessages.h"
#include "util/ByteArray.h"

struct HostBotSessionSettings {
    uint8_t playerId = 2;
    uint8_t emptySlotLimit = 2;
    uint32_t intervalMs = 100;
    uint32_t lobbyMs = 1000;
    uint32_t ackPeriodMs = 10000;
    // Time slots in the whole game; 0: play until the player leaves.
    uint32_t timeSlotCount = 0;
    // While the player cannot be reached the game goes on, and what it sends
    // meanwhile is replayed on the resume; otherwise game time stands still.
    bool playWhileAway = true;
    // Off: the handshake goes unanswered, as from a host bot without
    // reconnect.
    bool offerReconnect = true;
    uint32_t resumeKey = 0;
};

enum class ResumeCheck { kAccept, kUnknownPlayer, kWrongKey, kCountOutOfRange };

class CHostBotSession {
public:
    CHostBotSession(const HostBotSessionSettings& settings, const CEventLog* log);

    void SetResumePort(uint16_t port) { resumePort = port; }
    // One packet from the player's connection, of either protocol.
    void HandlePacket(uint8_t header, int32_t id, const ByteArray& packet, uint32_t nowMs);
    // The timed part: game start after the lobby, time slots, the end of a
    // lag, acknowledgements. Acknowledgements need a reachable player; the
    // rest goes on while away only with playWhileAway.
    void Tick(uint32_t nowMs, bool reachable);

    ResumeCheck CheckResume(const wire::ResumeRequest& request) const;
    // For an accepted resume: drops what was queued for the old connection
    // and queues the answer, then every W3GS packet numbered above the
    // proxy's count.
    void Resume(uint32_t proxyReceivedCount);

    // A lag screen for another player; time slots stop until it ends.
    void StartLag(uint32_t nowMs, uint32_t lengthMs);
    void SendAlert();
    // A W3GS packet of the caller's making, numbered and kept like the rest.
    void SendGamePacket(const ByteArray& packet) { SendGame(packet); }
    // Makes the key that the player holds stale, so its next resume fails.
    void ChangeResumeKey() { resumeKey = ~resumeKey; }

    // Packets for the player's connection, in order; each handed out once.
    std::vector<ByteArray> TakeOutgoing();

    bool HasJoined() const { return phase != Phase::kWaitingForJoin; }
    bool HasStarted() const;
    bool HasLeft() const { return phase == Phase::kLeft; }
    uint32_t StartedAtMs() const { return startedAtMs; }
    uint32_t TimeSlotsSent() const { return timeSlotsSent; }
    // W3GS packets received from the player: the host bot's ReceivedCount.
    uint32_t ReceivedCount() const { return receivedCount; }
    uint32_t ResumeCount() const { return resumeCount; }
    uint32_t ReplayedCount() const { return replayedCount; }
    const CSequenceTracker& Actions() const { return actions; }
    const CSentPacketStore& Sent() const { return sent; }

private:
    enum class Phase { kWaitingForJoin, kLobby, kPlaying, kEnding, kLeft };

    void SendGame(const ByteArray& packet);
    void SendControl(const ByteArray& packet);
    void HandleGamePacket(int32_t id, const ByteArray& packet, uint32_t nowMs);
    void HandleReconnectPacket(int32_t id, const ByteArray& packet, uint32_t nowMs);
    void PlayTimeSlots(uint32_t nowMs);
    uint8_t LaggingPlayerId() const;

    HostBotSessionSettings settings;
    const CEventLog* log;
    Phase phase = Phase::kWaitingForJoin;
    uint16_t resumePort = 0;
    uint32_t resumeKey;
    bool handshakeAnswered = false;
    bool paused = false;
    bool lagging = false;
    uint32_t joinedAtMs = 0;
    uint32_t startedAtMs = 0;
    uint32_t nextSlotAtMs = 0;
    uint32_t lagEndsAtMs = 0;
    uint32_t lastAckAtMs = 0;
    uint32_t timeSlotsSent = 0;
    uint32_t receivedCount = 0;
    uint32_t resumeCount = 0;
    uint32_t replayedCount = 0;
    CSentPacketStore sent;
    CSequenceTracker actions;
    std::vector<ByteArray> outgoing;
};
