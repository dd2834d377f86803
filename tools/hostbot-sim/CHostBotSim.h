// The host bot simulator: listens on a game port and a resume port, plays
// one player's session (CHostBotSession) over whichever connection is
// current, takes resumes on the resume port, and injects the faults of its
// schedule. Driven by its owner's loop through Update.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hostbot-sim/CFaultSchedule.h"
#include "hostbot-sim/CHostBotSession.h"
#include "hostbot-sim/CPlayerListener.h"
#include "hostbot-sim/HostBotOptions.h"
#include "sim-common/CEventLog.h"
#include "sim-common/SessionVerdict.h"

class CHostBotSim {
public:
    CHostBotSim(const HostBotOptions& options, LineSink sink);
    ~CHostBotSim();

    CHostBotSim(const CHostBotSim&) = delete;
    CHostBotSim& operator=(const CHostBotSim&) = delete;

    // Listens on both ports; on failure the session is over, as failed.
    bool Start();
    // One turn: waits up to waitMicroseconds for traffic, then serves the
    // sockets, the faults that are due and the session's clock.
    void Update(uint32_t waitMicroseconds);
    // The session is over and a rejection, if one was sent, has reached its
    // reader (or had its time to).
    bool IsFinished() const { return ended && closing.empty(); }
    SessionVerdict GetVerdict() const;

    uint16_t GamePort() const { return gamePort; }
    uint16_t ResumePort() const { return resumePort; }

private:
    // A resume connection waiting for its first message; with
    // dropOnRequest it is closed once that has come.
    struct PendingResume {
        std::unique_ptr<CPlayerSocket> socket;
        uint32_t acceptedAtMs;
        bool dropOnRequest;
    };
    // A connection on its way out, kept open until untilMs. With awaitPeer it
    // still sends what is queued and is dropped as soon as the peer closes;
    // without, it has been shut down already and only its handle stays open,
    // so that the peer sees the clean end before any reset.
    struct Closing {
        std::unique_ptr<CPlayerSocket> socket;
        uint32_t untilMs;
        bool awaitPeer;
    };

    std::vector<CTCPSocket*> SocketsToWatch() const;
    void AcceptPlayer(SocketSet* readSet);
    void AcceptResume(SocketSet* readSet, uint32_t nowMs);
    void DropResume(std::unique_ptr<CPlayerSocket> socket, DropMode mode, uint32_t nowMs);
    void ReopenResumePort(uint32_t nowMs);
    void EndSilence(uint32_t nowMs);
    void ApplyDueFaults(uint32_t nowMs);
    void ApplyFault(const Fault& fault, uint32_t nowMs);
    void ServePendingResumes(SocketSet* readSet, uint32_t nowMs);
    void DecideResume(std::unique_ptr<CPlayerSocket> socket, const ByteArray& packet,
                      uint32_t nowMs);
    void Reject(std::unique_ptr<CPlayerSocket> socket, uint32_t reason, const std::string& why,
                bool expected, uint32_t nowMs);
    void ServeLink(SocketSet* readSet, uint32_t nowMs);
    void LoseLink(const std::string& why, uint32_t nowMs);
    void ForgetLink(uint32_t nowMs);
    void SendOutgoing(SocketSet* writeSet);
    // Links replaced by a resume while still open: read until they end, and
    // every byte they deliver counted.
    void ServeOldLinks(SocketSet* readSet, uint32_t nowMs);
    void ServeClosing(SocketSet* readSet, SocketSet* writeSet, uint32_t nowMs);
    void CheckTimeLimits(uint32_t nowMs);
    void Finish(SessionOutcome result, const std::string& why);

    HostBotOptions options;
    CEventLog log;
    uint32_t seed;
    std::mt19937 random;
    CHostBotSession session;
    CFaultSchedule faults;

    std::unique_ptr<CPlayerListener> gameListener;
    std::unique_ptr<CPlayerListener> resumeListener;
    uint16_t gamePort = 0;
    uint16_t resumePort = 0;
    std::unique_ptr<CPlayerSocket> link;
    std::vector<PendingResume> pending;
    std::vector<Closing> closing;
    std::vector<std::unique_ptr<CPlayerSocket>> oldLinks;
    uint64_t oldLinkBytes = 0;

    uint32_t startedAtMs = 0;
    uint32_t linkLostAtMs = 0;
    bool silent = false;
    uint32_t silentUntilMs = 0;
    bool resumeRefused = false;
    uint32_t refusedUntilMs = 0;
    bool resumeDropped = false;
    uint32_t droppedUntilMs = 0;
    DropMode dropMode = DropMode::kClose;
    bool rejectArmed = false;
    bool ended = false;
    SessionOutcome outcome = SessionOutcome::kFailed;
};
