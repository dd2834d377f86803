/*
 * Runs the sockets around one CHostBotSession, carrying packets between it and the player,
 * applying scheduled faults and letting a resumed connection replace a broken one. After a
 * successful Start, Update does one turn: it waits once, then serves each part in a fixed order
 * with a single clock reading. A connection passes between pending, link, oldLinks and closing by
 * moving its unique_ptr, so it has one owner at a time. Finish ends the session once, after which
 * Update serves just the old links and the rejected connections until IsFinished.
 */
#include "hostbot-sim/CHostBotSim.h"

#include <algorithm>
#include <utility>

#include "sim-common/COptionParser.h"
#include "sim-common/Deadline.h"
#include "sim-common/ReferenceWire.h"
#include "sim-common/SocketPoll.h"
#include "util/Clock.h"

namespace {

// The proxy sends its resume request as the first thing on a new connection;
// one that says nothing for this long is not a proxy.
constexpr uint32_t kResumeRequestWaitMs = 10000;
// How long a rejected connection may take to read its rejection and close.
constexpr uint32_t kRejectLingerMs = 2000;
// How long a link closed by a fault keeps its handle after the FIN.
constexpr uint32_t kCloseLingerMs = 1000;

// Takes the first packet off the front of a resume connection's bytes, whole
// once its size field says it is; what follows stays for the session. A
// frame the cutter calls bad takes just its first 4 bytes, which then read
// as no resume request.
bool TakeFirstPacket(std::string* buffer, ByteArray* packet) {
    const wire::Cut cut = wire::CutFrames(*buffer, true);
    if (!cut.packets.empty()) {
        *packet = cut.packets.front();
    } else if (cut.badFrame) {
        packet->assign(buffer->begin(), buffer->begin() + 4);
    } else {
        return false;
    }
    // Just the one packet is removed. Packets that came right behind the request stay in the
    // receive buffer, where ServeLink finds them once this socket is the link.
    buffer->erase(0, packet->size());
    return true;
}

std::string PeerText(CTCPSocket* socket) {
    return socket->GetAddressString() + ":" +
           std::to_string(platform::NetworkToHost16(socket->GetSocketAddress()->port));
}

HostBotSessionSettings SessionSettings(const HostBotOptions& options, uint32_t resumeKey) {
    HostBotSessionSettings settings;
    settings.playerId = options.playerId;
    settings.emptySlotLimit = options.emptySlotLimit;
    settings.offerReconnect = options.offerReconnect;
    settings.intervalMs = options.intervalMs;
    settings.lobbyMs = options.lobbyMs;
    settings.ackPeriodMs = options.ackPeriodMs;
    // 10000 ms at an interval of 100 gives 100 time slots. A duration below one interval would
    // divide to 0, which means a game without end, so it is raised to 1. The division relies on
    // intervalMs being above 0.
    settings.timeSlotCount = options.durationMs == 0
                                 ? 0
                                 : std::max<uint32_t>(options.durationMs / options.intervalMs, 1);
    settings.resumeKey = resumeKey;
    settings.playWhileAway = options.playWhileAway;
    return settings;
}

}  // namespace

// Members are initialised in the order the class declares them, so log, seed and random have to
// stand before session there. The resume key is the first number drawn and the random faults
// follow, so one seed reproduces both.
CHostBotSim::CHostBotSim(const HostBotOptions& options_, LineSink sink)
    : options(options_),
      log("hostbot", std::move(sink)),
      seed(options_.seedGiven ? options_.seed : std::random_device()()),
      random(seed),
      session(SessionSettings(options_, static_cast<uint32_t>(random())), &log) {}

CHostBotSim::~CHostBotSim() = default;

bool CHostBotSim::Start() {
    startedAtMs = GetTicks();
    gameListener = std::make_unique<CPlayerListener>();
    // On failure Finish has already recorded the outcome, so GetVerdict is usable even when Start
    // returns false.
    if (!gameListener->Listen(options.address, options.port)) {
        Finish(SessionOutcome::kFailed, "cannot listen on " + options.address + ":" +
                                            std::to_string(options.port) + " (" +
                                            gameListener->GetErrorName() + ")");
        return false;
    }
    resumeListener = std::make_unique<CPlayerListener>();
    if (!resumeListener->Listen(options.address, options.resumePort)) {
        Finish(SessionOutcome::kFailed, "cannot listen for resumes on " + options.address + ":" +
                                            std::to_string(options.resumePort) + " (" +
                                            resumeListener->GetErrorName() + ")");
        return false;
    }
    // Asked from the listeners because listening on port 0 lets the system choose. The session
    // needs the resume port before the first handshake, whose answer tells it to the proxy.
    gamePort = gameListener->Port();
    resumePort = resumeListener->Port();
    session.SetResumePort(resumePort);
    log.Line("listening on " + options.address + ":" + std::to_string(gamePort) + ", resume port " +
             std::to_string(resumePort) + ", seed " + std::to_string(seed));
    for (const Fault& fault : options.faults) {
        faults.Add(fault);
    }
    // Added after the listed faults, so at equal times a listed one comes first.
    faults.AddRandom(options.randomFaults, options.durationMs, random);
    if (!faults.Pending().empty()) {
        std::string schedule;
        for (const Fault& fault : faults.Pending()) {
            schedule += " " + DescribeFault(fault);
        }
        log.Line("faults (seconds after the game start):" + schedule);
    }
    return true;
}

// One turn of the loop. The order matters: a silence that has run out ends before anything is
// read, faults come before the link is served, and the session's clock runs after its packets are
// in, so what both produce leaves in the same turn.
void CHostBotSim::Update(uint32_t waitMicroseconds) {
    if (IsFinished()) {
        return;
    }
    SocketSet readSet;
    SocketSet writeSet;
    WaitForSockets(SocketsToWatch(), waitMicroseconds, &readSet, &writeSet);
    const uint32_t nowMs = GetTicks();
    if (!ended) {
        EndSilence(nowMs);
        AcceptPlayer(&readSet);
        ReopenResumePort(nowMs);
        if (!silent) {
            AcceptResume(&readSet, nowMs);
        }
        ApplyDueFaults(nowMs);
        // Asked again because a silence fault applied just above must stop the reading in this
        // same turn.
        if (!silent) {
            ServePendingResumes(&readSet, nowMs);
            ServeLink(&readSet, nowMs);
        }
        // A rejection, a leave or a bad frame may have finished the session a moment ago.
        if (!ended) {
            // A silent host bot counts as out of reach even though the link is open, so
            // playWhileAway decides whether the game goes on.
            session.Tick(nowMs, link && !silent);
            SendOutgoing(&writeSet);
            CheckTimeLimits(nowMs);
        }
    }
    // Outside the check above: these connections are served during a silence and after the end as
    // well.
    ServeOldLinks(&readSet, nowMs);
    ServeClosing(&readSet, &writeSet, nowMs);
}

// Asked before the end, it reports failed. sent counts our time slots, while the received, lost,
// duplicated and reordered numbers are about the player's actions, so sent is to be held against
// the other side's received.
SessionVerdict CHostBotSim::GetVerdict() const {
    SessionVerdict verdict;
    verdict.role = "hostbot";
    verdict.outcome = ended ? outcome : SessionOutcome::kFailed;
    verdict.sent = session.TimeSlotsSent();
    const CSequenceTracker& actions = session.Actions();
    verdict.received = actions.Received();
    verdict.lost = actions.Lost();
    verdict.duplicated = actions.Duplicated();
    verdict.reordered = actions.Reordered();
    verdict.extras = {{"resumes", session.ResumeCount()}, {"replayed", session.ReplayedCount()}};
    return verdict;
}

// The pointers are borrowed from the containers and hold just until one of those changes; Update
// uses them for a single wait.
std::vector<CTCPSocket*> CHostBotSim::SocketsToWatch() const {
    std::vector<CTCPSocket*> sockets;
    if (gameListener) {
        sockets.push_back(gameListener.get());
    }
    // A silent host bot leaves everything unread; watching it would only
    // wake the loop for nothing.
    if (!silent) {
        if (resumeListener) {
            sockets.push_back(resumeListener.get());
        }
        if (link) {
            sockets.push_back(link.get());
        }
        for (const PendingResume& entry : pending) {
            sockets.push_back(entry.socket.get());
        }
    }
    for (const std::unique_ptr<CPlayerSocket>& old : oldLinks) {
        sockets.push_back(old.get());
    }
    for (const Closing& entry : closing) {
        // Entries that do not wait for their peer sit out their time, so no traffic needs to wake
        // the loop for them.
        if (entry.awaitPeer) {
            sockets.push_back(entry.socket.get());
        }
    }
    return sockets;
}

void CHostBotSim::AcceptPlayer(SocketSet* readSet) {
    if (!gameListener) {
        return;
    }
    std::unique_ptr<CPlayerSocket> socket(gameListener->AcceptPlayer(readSet));
    if (!socket) {
        return;
    }
    // After a join, even a player whose link is lost is turned away here: the way back is the
    // resume port. A link lost before any join leaves the place open. The refused socket closes
    // when its unique_ptr goes out of scope.
    if (link || session.HasJoined()) {
        log.Line("connection from " + PeerText(socket.get()) +
                 " closed: the game already has its player");
        return;
    }
    log.Line("player connected from " + PeerText(socket.get()));
    link = std::move(socket);
}

void CHostBotSim::AcceptResume(SocketSet* readSet, uint32_t nowMs) {
    if (!resumeListener) {
        return;
    }
    std::unique_ptr<CPlayerSocket> socket(resumeListener->AcceptPlayer(readSet));
    if (!socket) {
        return;
    }
    // The time (from the program's start) shows how the proxy paces its
    // attempts.
    log.Line("resume connection from " + PeerText(socket.get()) + " at " +
             SecondsText(nowMs - startedAtMs) + " s");
    // The end of the drop period is noticed when a connection arrives, as nothing else depends on
    // it.
    if (resumeDropped && Reached(nowMs, droppedUntilMs)) {
        resumeDropped = false;
    }
    if (resumeDropped && dropMode != DropMode::kAfterRequest) {
        DropResume(std::move(socket), dropMode, nowMs);
        return;
    }
    // The drop decision is stored with the connection, so one accepted during the period is
    // dropped on its request even if the period is over by then.
    pending.push_back({std::move(socket), nowMs, resumeDropped});
}

// Takes ownership in both cases. For a reset the socket is destroyed on return, and that abortive
// close is the reset itself; putting it into closing would delay it.
void CHostBotSim::DropResume(std::unique_ptr<CPlayerSocket> socket, DropMode mode, uint32_t nowMs) {
    if (mode == DropMode::kReset) {
        log.Line("resume connection dropped with a reset");
        socket->SetAbortiveClose();
        return;
    }
    log.Line(mode == DropMode::kClose ? "resume connection dropped with a close"
                                      : "resume request read, connection dropped with a close");
    socket->ClearSendBuffer();
    socket->Disconnect();
    // The handle outlives the FIN because closing a socket with unread bytes can make TCP send a
    // reset where a clean end is wanted.
    closing.push_back({std::move(socket), nowMs + kCloseLingerMs, false});
}

void CHostBotSim::ReopenResumePort(uint32_t nowMs) {
    if (!resumeRefused || !Reached(nowMs, refusedUntilMs)) {
        return;
    }
    resumeRefused = false;
    // Listens on the port found in Start and not on the option, which may have left the choice to
    // the system. The proxy knows this one port from its handshake, so failing to get it back ends
    // the session.
    resumeListener = std::make_unique<CPlayerListener>();
    if (!resumeListener->Listen(options.address, resumePort)) {
        Finish(SessionOutcome::kFailed,
               "cannot reopen the resume port (" + resumeListener->GetErrorName() + ")");
        return;
    }
    log.Line("resume port " + std::to_string(resumePort) + " open again");
}

void CHostBotSim::EndSilence(uint32_t nowMs) {
    if (silent && Reached(nowMs, silentUntilMs)) {
        silent = false;
        log.Line("silence over");
    }
}

void CHostBotSim::ApplyDueFaults(uint32_t nowMs) {
    // Fault times count from the game start, so StartedAtMs means nothing before it.
    if (!session.HasStarted()) {
        return;
    }
    for (const Fault& fault : faults.TakeDue(nowMs - session.StartedAtMs())) {
        ApplyFault(fault, nowMs);
        if (ended) {
            return;
        }
    }
}

void CHostBotSim::ApplyFault(const Fault& fault, uint32_t nowMs) {
    const std::string name = "fault " + DescribeFault(fault);
    const bool needsLink = fault.kind == FaultKind::kClose || fault.kind == FaultKind::kReset ||
                           fault.kind == FaultKind::kSilence || fault.kind == FaultKind::kAlert;
    // Skipped for good, not put off: TakeDue has already removed it from the schedule. The other
    // kinds act on the resume port, the key or the game and work without a link.
    if (needsLink && !link) {
        log.Line(name + " skipped: no link to the player");
        return;
    }
    log.Line(name);
    switch (fault.kind) {
        case FaultKind::kClose:
            // Unsent bytes are dropped with the link, as a real outage would.
            link->ClearSendBuffer();
            link->Disconnect();
            // The move leaves link empty, which the rest of the turn reads as a lost link, and
            // ForgetLink starts the wait for a resume.
            closing.push_back({std::move(link), nowMs + kCloseLingerMs, false});
            ForgetLink(nowMs);
            break;
        case FaultKind::kReset:
            link->SetAbortiveClose();
            // Destroying the socket right after SetAbortiveClose is what sends the reset, so there
            // is nothing to put into closing.
            link.reset();
            ForgetLink(nowMs);
            break;
        case FaultKind::kSilence:
            silent = true;
            // Nothing waits here; EndSilence compares this time on each turn.
            silentUntilMs = nowMs + fault.lengthMs;
            break;
        case FaultKind::kRefuseResume:
            // With the listener gone the system refuses new attempts until ReopenResumePort.
            // Connections already in pending are not touched.
            resumeListener.reset();
            resumeRefused = true;
            refusedUntilMs = nowMs + fault.lengthMs;
            break;
        case FaultKind::kDropResume:
            // The port stays open; AcceptResume applies the mode to connections that arrive from
            // now on.
            resumeDropped = true;
            droppedUntilMs = nowMs + fault.lengthMs;
            dropMode = fault.dropMode;
            break;
        case FaultKind::kReject:
            // The session inverts its key, so the player's next resume fails as a wrong key. This
            // flag lets DecideResume count that failure as the planned end.
            rejectArmed = true;
            session.ChangeResumeKey();
            break;
        case FaultKind::kLag:
            session.StartLag(nowMs, fault.lengthMs);
            break;
        case FaultKind::kAlert:
            session.SendAlert();
            break;
    }
}

// Waits for the first packet of each accepted resume connection. That packet is looked for before
// the connection's state, so a request that arrived together with the peer's close is still
// answered.
void CHostBotSim::ServePendingResumes(SocketSet* readSet, uint32_t nowMs) {
    for (auto entry = pending.begin(); entry != pending.end();) {
        CPlayerSocket* socket = entry->socket.get();
        ReceiveAvailable(socket, readSet);
        ByteArray request;
        if (TakeFirstPacket(socket->GetReceiveBuffer(), &request)) {
            // The socket and the flag are taken out first, because erase destroys the entry with
            // all it holds.
            std::unique_ptr<CPlayerSocket> ready = std::move(entry->socket);
            const bool drop = entry->dropOnRequest;
            pending.erase(entry);
            if (drop) {
                DropResume(std::move(ready), DropMode::kAfterRequest, nowMs);
                return;
            }
            // One decision per turn: it may end the session and with it the
            // other pending connections.
            DecideResume(std::move(ready), request, nowMs);
            return;
        }
        if (socket->HasError() || !socket->IsConnected()) {
            log.Line("resume connection ended before its request");
            entry = pending.erase(entry);
        } else if (nowMs - entry->acceptedAtMs >= kResumeRequestWaitMs) {
            log.Line("resume connection closed: no request within " +
                     SecondsText(kResumeRequestWaitMs) + " s");
            // Erasing the entry destroys its socket, which closes the connection.
            entry = pending.erase(entry);
        } else {
            ++entry;
        }
    }
}

// Settles one resume connection. Every refusal goes through Reject and ends the session; an
// accepted one becomes the link, and its replay leaves with SendOutgoing later in the same turn.
void CHostBotSim::DecideResume(std::unique_ptr<CPlayerSocket> socket, const ByteArray& packet,
                               uint32_t nowMs) {
    wire::ResumeRequest request;
    if (!wire::ReadResumeRequest(packet, &request)) {
        Reject(std::move(socket), wire::kRejectInvalidData,
               "the first message is not a resume request", false, nowMs);
        return;
    }
    switch (session.CheckResume(request)) {
        case ResumeCheck::kUnknownPlayer:
            Reject(std::move(socket), wire::kRejectUnknownPlayer,
                   "no player with id " + std::to_string(request.playerId), false, nowMs);
            return;
        // The one refusal that can be planned: rejectArmed is set when a reject fault has changed
        // the key.
        case ResumeCheck::kWrongKey:
            Reject(std::move(socket), wire::kRejectInvalidData,
                   "wrong resume key " + std::to_string(request.resumeKey), rejectArmed, nowMs);
            return;
        case ResumeCheck::kCountOutOfRange:
            Reject(std::move(socket), wire::kRejectInvalidData,
                   "received count " + std::to_string(request.receivedCount) +
                       " does not match what was sent and acknowledged",
                   false, nowMs);
            return;
        case ResumeCheck::kAccept:
            break;
    }
    // The proxy can notice a break before the host bot does, so the previous link may still look
    // open here.
    if (link) {
        // A real host bot may still be reading it: whatever of the broken
        // link arrives later would reach it a second time.
        log.Line("old link kept and read beside the resumed one");
        oldLinks.push_back(std::move(link));
    }
    link = std::move(socket);
    silent = false;
    // Discards what was queued for the old link and queues the answer and the replay, so the
    // answer is the first thing the new link carries.
    session.Resume(request.receivedCount);
}

void CHostBotSim::Reject(std::unique_ptr<CPlayerSocket> socket, uint32_t reason,
                         const std::string& why, bool expected, uint32_t nowMs) {
    socket->QueueBytes(wire::BuildReject(reason));
    log.Line("resume rejected with reason " + std::to_string(reason) + ": " + why);
    // awaitPeer is true so that the entry survives the clean-up in Finish; ServeClosing then sends
    // the queued rejection and reads until the peer closes or the time is up.
    closing.push_back({std::move(socket), nowMs + kRejectLingerMs, true});
    if (expected) {
        Finish(SessionOutcome::kRejected, "ended by the scheduled rejection");
    } else {
        Finish(SessionOutcome::kFailed, "a resume had to be rejected");
    }
}

// Handles the packets before it looks at the link's state, because a leave often arrives together
// with the close that follows it. Checked the other way round, a normal goodbye would count as a
// lost link and start the wait for a resume.
void CHostBotSim::ServeLink(SocketSet* readSet, uint32_t nowMs) {
    if (!link) {
        return;
    }
    ReceiveAvailable(link.get(), readSet);
    const wire::Cut cut = wire::TakeFrames(*link->GetReceiveBuffer(), true);
    for (const ByteArray& packet : cut.packets) {
        // The first two bytes of a frame are its protocol header and its message id.
        session.HandlePacket(packet[0], packet[1], packet, nowMs);
    }
    if (session.HasLeft()) {
        Finish(SessionOutcome::kComplete, "the player left");
    } else if (cut.badFrame) {
        Finish(SessionOutcome::kFailed, "bad frame from the player");
    } else if (link->HasError()) {
        LoseLink("link to the player failed: " + link->GetErrorName(), nowMs);
    } else if (!link->IsConnected()) {
        LoseLink("link closed by the player", nowMs);
    }
}

void CHostBotSim::LoseLink(const std::string& why, uint32_t nowMs) {
    log.Line(why);
    link.reset();
    ForgetLink(nowMs);
}

// The common end of a lost link, whether by fault or by the player. It expects link to be empty
// already and starts the time that CheckTimeLimits measures.
void CHostBotSim::ForgetLink(uint32_t nowMs) {
    // The result is dropped on purpose: these packets were meant for the dead link, and the W3GS
    // ones among them are still stored in the session for the replay.
    session.TakeOutgoing();
    linkLostAtMs = nowMs;
    // A close or reset can strike during a silence. The silence ends with its link, or resume
    // connections would go unaccepted until it ran out.
    silent = false;
    if (session.HasJoined()) {
        log.Line("waiting up to " + SecondsText(options.resumeWaitMs) + " s for a resume");
    }
}

void CHostBotSim::SendOutgoing(SocketSet* writeSet) {
    // While silent the packets wait in the session for the silence to end.
    if (silent) {
        return;
    }
    // Taken even without a link, so the queue does not grow while the player is away; the
    // session's store still has the W3GS packets.
    const std::vector<ByteArray> packets = session.TakeOutgoing();
    if (!link) {
        return;
    }
    for (const ByteArray& packet : packets) {
        link->QueueBytes(packet);
    }
    link->DoSend(writeSet);
}

// Sees closing connections out. Those with awaitPeer get their remaining bytes sent and their
// input read and thrown away, which is how the peer's close is noticed; the others are simply held
// until their time is up.
void CHostBotSim::ServeClosing(SocketSet* readSet, SocketSet* writeSet, uint32_t nowMs) {
    for (auto entry = closing.begin(); entry != closing.end();) {
        CPlayerSocket* socket = entry->socket.get();
        bool done = Reached(nowMs, entry->untilMs);
        if (entry->awaitPeer) {
            socket->DoSend(writeSet);
            ReceiveAvailable(socket, readSet);
            socket->ClearReceiveBuffer();
            done = done || socket->HasError() || !socket->IsConnected();
        }
        entry = done ? closing.erase(entry) : entry + 1;
    }
}

// Bytes on a replaced link are counted and logged but not given to the session, whose received
// count belongs to the resumed link. The total appears in the closing log.
void CHostBotSim::ServeOldLinks(SocketSet* readSet, uint32_t nowMs) {
    for (auto old = oldLinks.begin(); old != oldLinks.end();) {
        CPlayerSocket* socket = old->get();
        ReceiveAvailable(socket, readSet);
        const std::size_t size = socket->GetReceiveBuffer()->size();
        if (size > 0) {
            oldLinkBytes += size;
            log.Line("old link delivered " + std::to_string(size) + " bytes at " +
                     SecondsText(nowMs - startedAtMs) + " s");
            socket->ClearReceiveBuffer();
        }
        // Checked after the reading, so the last bytes before a close are still counted.
        if (socket->HasError() || !socket->IsConnected()) {
            log.Line(socket->HasError() ? "old link ended: " + socket->GetErrorName()
                                        : std::string("old link ended: closed by the player"));
            old = oldLinks.erase(old);
        } else {
            ++old;
        }
    }
}

// Two separate limits. Before the join it is joinWaitMs from the program's start, where 0 means no
// limit, and a link lost early does not restart it. After the join it is resumeWaitMs from the
// latest break, and it applies just while there is no link.
void CHostBotSim::CheckTimeLimits(uint32_t nowMs) {
    if (!session.HasJoined()) {
        if (options.joinWaitMs > 0 && nowMs - startedAtMs >= options.joinWaitMs) {
            Finish(SessionOutcome::kFailed,
                   "no player joined within " + SecondsText(options.joinWaitMs) + " s");
        }
    } else if (!link && nowMs - linkLostAtMs >= options.resumeWaitMs) {
        Finish(SessionOutcome::kFailed,
               "no resume within " + SecondsText(options.resumeWaitMs) + " s of the break");
    }
}

// The first result stands; later calls change nothing. The link, the pending connections and both
// listeners are gone afterwards, so callers return or check ended before they go on. Old links are
// kept and still served by Update.
void CHostBotSim::Finish(SessionOutcome result, const std::string& why) {
    if (ended) {
        return;
    }
    ended = true;
    outcome = result;
    log.Line(std::string("session ") + OutcomeName(result) + ": " + why);
    log.Line("old links delivered " + std::to_string(oldLinkBytes) + " bytes after their resume");
    link.reset();
    pending.clear();
    gameListener.reset();
    resumeListener.reset();
    // Links closed by a fault have had their clean end; only a rejection
    // still has to reach its reader before the program may exit.
    closing.erase(std::remove_if(closing.begin(), closing.end(),
                                 [](const Closing& entry) { return !entry.awaitPeer; }),
                  closing.end());
}
