// The host bot's side of a simulated world: its listeners, the session of
// the host-bot simulator, the link to the proxy and the resume connections,
// and the faults that are the host bot's to make. What it sends and
// receives is reported to the oracle.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FaultAdapter.h"
#include "FaultPlan.h"
#include "RelayOracle.h"
#include "SimListener.h"
#include "SimMisbehaviour.h"
#include "SimPeer.h"
#include "SimRandom.h"
#include "SimTrace.h"
#include "hostbot-sim/CHostBotSession.h"
#include "sim-common/CEventLog.h"
#include "sim-common/ReconnectMessages.h"

class SimHostBot {
public:
    SimHostBot(const FaultPlan& plan, FaultAdapter& adapter, SimRandom& random, RelayOracle& oracle,
               SimTrace& trace);

    SimHostBot(const SimHostBot&) = delete;
    SimHostBot& operator=(const SimHostBot&) = delete;

    // Opens the listeners on address and makes the session.
    bool Start(const std::string& address);
    const std::string& Address() const { return address; }
    uint16_t Port() const { return botListener.Port(); }
    uint8_t PlayerId() const { return settings.playerId; }
    uint32_t ResumeKey() const { return settings.resumeKey; }

    void At(uint64_t nowMs, uint32_t step);
    // False when the fault is not the host bot's.
    bool ApplyFault(const PlanFault& fault);
    // The host bot's part of a step before the host's update.
    void Step();
    // Every fault window closes and no pending fault meets a later resume.
    void EndFaults();
    // Acknowledges everything it has, on the link it has.
    void AcknowledgeAll();

    const CHostBotSession& Session() const { return *session; }
    bool LinkUp() const { return linkUp; }
    // The handshake answer left before the game-started message.
    bool AnsweredBeforeStart() const { return answeredBeforeStart; }
    // A call of the host bot's left before the game-started message.
    bool AlertBeforeStart() const { return alertBeforeStart; }
    // The host bot ended its link with a reset, and has had none since.
    bool LinkReset() const { return linkReset; }
    bool Rejected() const { return rejected; }

    // What the relay's liveness is judged by.
    // Since when a resume request would have been answered and resumed
    // without a pause; 0 while it would not.
    uint64_t ResumingSinceMs() const { return resumingSinceMs; }
    // Since when the host bot reads its link without a pause; 0 while not.
    uint64_t ReadingSinceMs() const { return readingSinceMs; }
    // When an acknowledgement was last read from the link.
    uint64_t LastAckReadMs() const { return lastAckReadMs; }
    // When bytes last left on the link.
    uint64_t LastSendMs() const { return lastSendMs; }
    // When bytes last left that the relay has surely read by the checks of
    // step `at`: sent more than holdSteps steps before it (bytes of a step
    // are read only after the relay's checks of that step).
    uint64_t LastSendReadMs(uint32_t at, uint32_t holdSteps) const;
    // Breaks of the link the plan made, and whether one came after the last
    // resume answered.
    uint32_t BreaksMade() const { return breaksMade; }
    bool BrokeSinceLastAnswer() const { return brokeSinceLastAnswer; }
    // The game's leave message reached the host bot.
    bool LeaveReceived() const { return leaveReceived; }
    // Leaves read: the game's own, and the proxy's for a game that dropped.
    uint32_t GameLeaves() const { return gameLeaves; }
    uint32_t ProxyLeaves() const { return proxyLeaves; }
    // The count the last resume answer gave: what the host bot had of the
    // game's packets.
    uint32_t LastAnswerCount() const { return lastAnswerCount; }
    // Ends of the link that the host bot read: the relay closed it.
    uint32_t LinkEndsRead() const { return linkEndsRead; }
    // Misdeeds that may end the relay: a frame no reader can cut, a reject.
    bool BadFrameSent() const { return badFrameSent; }
    bool RejectSent() const { return rejectSent; }
    // Rejects sent on any connection with this reason; for a reason other
    // than the two defined ones, all such rejects.
    uint32_t RejectsSent(uint32_t reason) const;
    // Ends in order (a FIN, not a reset) read on any connection the relay
    // made; a connection it gives up while it lives goes with a reset, so
    // that nothing it still held arrives later.
    uint32_t OrderlyEndsRead() const { return orderlyEndsRead; }
    // Connections accepted from the relay, not the link, that are still open
    // and have not ended: the relay has neither used nor given them up.
    std::size_t SpareConnectionsOpen() const;
    // Connections taken from the resume listener so far, whatever became of
    // them; and whether resume connects are let through now.
    uint32_t ResumeAccepts() const { return resumeAccepts; }
    bool ResumeAccepting() const { return outcome == ConnectOutcome::kAccept; }
    // Resume requests read so far, and whether one that comes is read now
    // (not while resume connections are closed as they are accepted).
    uint32_t ResumeOpenings() const { return resumeOpenings; }
    bool ResumeReading() const {
        return !(nowMs < dropUntilMs && dropMode == ResumeDropMode::kClose);
    }

    // A message the relay must act on once it has read it: a reject or a
    // frame no reader can cut, which end it, an alert, an acknowledgement.
    enum class Owed { kReject, kBadFrame, kAlert, kAck };
    // What of those the relay has read since the last call, as the network
    // tells (never where it cannot); those of connections gone are
    // forgotten.
    struct OwedReads {
        uint32_t rejects = 0;
        uint32_t badFrames = 0;
        uint32_t alerts = 0;
        bool acked = false;
        uint32_t highestAck = 0;
    };
    OwedReads TakeOwedReads();
    // Rejects of this reason (any but the two defined, for another) the
    // relay has read, as TakeOwedReads found them.
    uint32_t RejectsRead(uint32_t reason) const;
    // The steps at which the last two acknowledgements were read, when both
    // came on one link and the second is new since the last call.
    bool TakeAckPair(uint32_t* firstStep, uint32_t* secondStep);
    // What the relay's end of the link has read of it, where the network
    // can tell.
    bool LinkReads(FaultAdapter::Reads* reads) const;

private:
    struct ResumeLink {
        enum class State { kAwaitingRequest, kDropAfterRequest, kHung, kAnswerPending };
        SimPeer peer;
        State state = State::kAwaitingRequest;
        wire::ResumeRequest request;
        uint32_t answerAtStep = 0;
        uint32_t number = 0;  // of the connections accepted, the first link 0
        uint64_t acceptedMs = 0;
    };

    void UpdateResumeOutcome();
    void AcceptResumeLinks();
    void ServeResumeLinks();
    void ServeResume(ResumeLink& link);
    void AnswerResume(ResumeLink& link);
    void BreakLink(bool reset);
    void ReadLink();
    void ReadRetiredLinks();
    void NoteEnd(const SimPeer& peer);
    void HandlePacket(const ByteArray& packet);
    // Takes what the session queued, noting every new W3GS packet and every
    // count it confirms.
    std::vector<ByteArray> TakeSessionOutput();
    void SendOnLink(const std::vector<ByteArray>& packets);
    void FlushLink();
    void NoteSend();
    void UpdateLiveness();
    // A misdeed of a misbehaving host bot, on the link or on a resume
    // connection waiting for its answer.
    void Misbehave();
    void MisbehaveOnResumeLink(ResumeLink& resume);
    void NoteMisdeed(const Misdeed& misdeed);
    // After peer.Queue(packet): the relay owes packet a reaction once it
    // has read up to here.
    void NoteOwed(const SimPeer& peer, const ByteArray& packet, bool badFrame);
    // The handshake answer of a host bot that gives it long after the join.
    void AnswerLate();

    const FaultPlan& plan;
    FaultAdapter& adapter;
    SimRandom& random;
    RelayOracle& oracle;
    SimTrace& trace;
    std::string address;
    SimListener botListener;
    SimListener resumeListener;
    HostBotSessionSettings settings;
    CEventLog log;
    std::unique_ptr<CHostBotSession> session;

    SimPeer link;
    // Links a resume replaced: read until the relay ends them, as a host bot
    // that keeps every connection it accepted would.
    std::vector<SimPeer> retiredLinks;
    bool linkUp = false;
    bool linkReset = false;
    // When the host bot took the connection that is its link, and the
    // acknowledgements read on it.
    uint64_t linkSinceMs = 0;
    uint32_t linkAcks = 0;
    struct AckRead {
        uint32_t step = 0;
        uint32_t link = 0;
    };
    AckRead lastAck;
    AckRead ackBefore;
    bool ackPairNew = false;
    bool answerSent = false;
    bool answeredBeforeStart = false;
    bool startSent = false;
    bool alertBeforeStart = false;
    bool lobbyAlertSent = false;
    bool firstLinkTaken = false;
    std::vector<ResumeLink> resumeLinks;
    uint32_t recordedSent = 0;

    uint64_t nowMs = 0;
    uint32_t step = 0;
    uint64_t silenceUntilMs = 0;
    uint64_t refuseUntilMs = 0;
    uint64_t dropUntilMs = 0;
    ResumeDropMode dropMode = ResumeDropMode::kClose;
    uint64_t hangUntilMs = 0;
    bool rejectNext = false;
    bool rejected = false;
    // Which accepted connection `link` is; acknowledgements are ordered per
    // connection, since an old one's bytes may arrive after a newer one's.
    uint32_t linkNumber = 0;
    uint32_t resumeAccepts = 0;
    uint32_t resumeOpenings = 0;
    uint32_t nextLinkNumber = 1;
    bool answerCloseNext = false;
    bool replayCutNext = false;
    uint32_t replayCutCount = 0;
    bool afterResumeNext = false;
    uint32_t afterResumeMs = 0;
    uint64_t closeLinkAtMs = 0;
    bool networkTakesOutcome = true;
    ConnectOutcome outcome = ConnectOutcome::kAccept;

    uint64_t resumingSinceMs = 0;
    uint64_t readingSinceMs = 0;
    uint64_t lastAckReadMs = 0;
    uint64_t lastSendMs = 0;
    // The latest sends, as step and time; and the last one dropped from them.
    std::deque<std::pair<uint32_t, uint64_t>> recentSends;
    uint64_t olderSendMs = 0;
    uint32_t breaksMade = 0;
    bool brokeSinceLastAnswer = false;
    bool leaveReceived = false;
    uint32_t gameLeaves = 0;
    uint32_t proxyLeaves = 0;
    uint32_t lastAnswerCount = 0;
    uint32_t linkEndsRead = 0;

    struct OwedRead {
        Owed kind;
        platform::SocketAddress reader;
        platform::SocketAddress writer;
        uint64_t through;
        // A reject's reason, an acknowledgement's count.
        uint32_t value;
    };
    uint32_t rejectsRead[3] = {0, 0, 0};
    std::vector<OwedRead> owed;
    // Connections with a bad frame on them: what follows is never read.
    struct Ends {
        platform::SocketAddress reader;
        platform::SocketAddress writer;
    };
    std::vector<Ends> cutOff;
    // The host bot reads nothing of its link until then, and sends on.
    uint64_t stallUntilMs = 0;
    // When a host bot that answers late sends its answer; 0 once sent.
    uint64_t lateAnswerAtMs = 0;

    SimMisbehaviour misbehaviour;
    bool badFrameSent = false;
    bool rejectSent = false;
    uint32_t rejectsInvalidData = 0;
    uint32_t rejectsUnknownPlayer = 0;
    uint32_t rejectsOther = 0;
    void NoteReject(const ByteArray& packet);
    uint32_t orderlyEndsRead = 0;
};
