// The game simulator: connects to a host bot (or to the proxy in front of
// it), joins, sends numbered actions at a steady rate and checks that the
// host bot's numbered time slots arrive exactly once and in order. What the
// proxy injects (empty time slots, lag screens, chat) is recognised and kept
// out of that check. Driven by its owner's loop through Update.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game-sim/GameSimOptions.h"
#include "net/CTCPClient.h"
#include "sim-common/CEventLog.h"
#include "sim-common/CSequenceTracker.h"
#include "sim-common/SessionVerdict.h"
#include "util/ByteArray.h"

class CGameSim {
public:
    CGameSim(const GameSimOptions& options, LineSink sink);

    CGameSim(const CGameSim&) = delete;
    CGameSim& operator=(const CGameSim&) = delete;

    // Starts the connect; an immediate failure ends the session as failed.
    void Start();
    // One turn: waits up to waitMicroseconds for traffic, then serves it and
    // the clock.
    void Update(uint32_t waitMicroseconds);
    bool IsFinished() const { return phase == Phase::kDone; }
    SessionVerdict GetVerdict() const;

    const std::vector<std::string>& ChatLines() const { return chatLines; }

private:
    enum class Phase { kConnecting, kJoining, kPlaying, kLeaving, kDone };

    void CompleteConnect(uint32_t nowMs);
    void HandlePacket(uint8_t header, int32_t id, const ByteArray& packet, uint32_t nowMs);
    void HandleJoinAccepted(const ByteArray& packet, uint32_t nowMs);
    void HandleTimeSlot(const ByteArray& packet);
    void HandleChat(const ByteArray& packet);
    void SendActions(uint32_t nowMs);
    void Leave(const std::string& why, uint32_t nowMs);
    void CheckConnection(uint32_t nowMs);
    void Finish(SessionOutcome result, const std::string& why);

    GameSimOptions options;
    CEventLog log;
    CTCPClient client;
    Phase phase = Phase::kConnecting;
    SessionOutcome outcome = SessionOutcome::kFailed;
    uint32_t startedAtMs = 0;
    uint32_t joinedAtMs = 0;
    uint32_t leftAtMs = 0;
    uint32_t lastHeardMs = 0;
    uint32_t nextActionAtMs = 0;
    uint32_t actionsSent = 0;
    uint32_t joinAcceptances = 0;
    uint32_t gameStarts = 0;
    // A second join acceptance or game start: counted with the duplicates.
    uint32_t repeatedControl = 0;
    uint32_t emptyTimeSlots = 0;
    uint32_t lagMessages = 0;
    bool rejectionSeen = false;
    CSequenceTracker timeSlots;
    std::vector<std::string> chatLines;
};
