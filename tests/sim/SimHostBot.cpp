/*
 * Plays the host bot against the relay in one simulated run, with two listeners, one for the first
 * link and one for resumes. Start must succeed first, and At sets the time and step that the rest
 * reads before Step runs. Step accepts and reads connections, passes the relay's packets to the
 * session and queues what the session gives back. Faults leave deadlines or one-shot flags that
 * later steps act on. An accepted resume replaces the running link and retires the old one. The
 * oracle is told what was sent and received, and a list of owed reads tells later which bytes the
 * relay took.
 */
#include "SimHostBot.h"

#include <algorithm>
#include <cstring>

#include "sim-common/GameMessages.h"
#include "sim-common/ReferenceWire.h"

namespace {

constexpr uint32_t kGameLeaveReason = 1;
constexpr uint32_t kProxyLeaveReason = 100;

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The log's callback holds this, so the object must stay at its address while the log can still
// write. Misdeeds have a seed of their own from the plan and do not draw from random.
SimHostBot::SimHostBot(const FaultPlan& plan_, FaultAdapter& adapter_, SimRandom& random_,
                       RelayOracle& oracle_, SimTrace& trace_)
    : plan(plan_),
      adapter(adapter_),
      random(random_),
      oracle(oracle_),
      trace(trace_),
      log("hostbot",
          [this](const std::string& line) {
              // The resume port differs from run to run; the rest of the line is
              // in the answer's bytes anyway.
              if (!StartsWith(line, "[hostbot] handshake answered")) {
                  trace.Text(line);
              }
          }),
      misbehaviour(plan_.misbehaviourSeed) {}

// Both listeners ask for port 0, so the system picks free ports. They must listen before the rest,
// because the resume port is handed to the network and to the session.
bool SimHostBot::Start(const std::string& address_) {
    address = address_;
    if (!botListener.Listen(address, 0) || !resumeListener.Listen(address, 0)) {
        return false;
    }
    // The network learns where the resume port is before any connect to it.
    networkTakesOutcome = adapter.SetResumeOutcome(outcome, resumeListener, address);
    // The order of the draws from random is part of the run: one added or moved here changes what
    // the later draws give.
    settings.playerId = static_cast<uint8_t>(random.Between(1, 6));
    settings.emptySlotLimit = plan.emptySlotLimit;
    settings.intervalMs = plan.intervalMs;
    settings.lobbyMs = plan.lobbyMs;
    settings.ackPeriodMs = plan.ackPeriodMs;
    settings.playWhileAway = plan.playWhileAway;
    settings.resumeKey = static_cast<uint32_t>(random.Next());
    settings.offerReconnect = plan.noReconnect == 0;
    session = std::make_unique<CHostBotSession>(settings, &log);
    session->SetResumePort(resumeListener.Port());
    return true;
}

void SimHostBot::At(uint64_t nowMs_, uint32_t step_) {
    nowMs = nowMs_;
    step = step_;
}

// Timed faults store the moment they end, so a second one of the same kind replaces the first:
// 3000 ms applied at 10000 ends at 13000. Flags ending in Next wait for the next resume to be
// answered. False means that the kind is not one handled here.
bool SimHostBot::ApplyFault(const PlanFault& fault) {
    switch (fault.kind) {
        case PlanFaultKind::kClose:
            BreakLink(false);
            return true;
        case PlanFaultKind::kReset:
            BreakLink(true);
            return true;
        // A silence stops both reading and flushing on the running link. Without a link it is
        // ignored, and the next accepted resume ends it.
        case PlanFaultKind::kSilence:
            if (linkUp) {
                silenceUntilMs = nowMs + fault.lengthMs;
            }
            return true;
        case PlanFaultKind::kRefuseResume:
            refuseUntilMs = nowMs + fault.lengthMs;
            return true;
        case PlanFaultKind::kDropResume:
            dropUntilMs = nowMs + fault.lengthMs;
            dropMode = fault.dropMode;
            return true;
        case PlanFaultKind::kHangResume:
            hangUntilMs = nowMs + fault.lengthMs;
            return true;
        case PlanFaultKind::kReject:
            rejectNext = true;
            return true;
        case PlanFaultKind::kAnswerClose:
            answerCloseNext = true;
            return true;
        case PlanFaultKind::kReplayCut:
            replayCutNext = true;
            replayCutCount = fault.count;
            return true;
        case PlanFaultKind::kAfterResume:
            afterResumeNext = true;
            afterResumeMs = fault.lengthMs;
            return true;
        case PlanFaultKind::kLag:
            session->StartLag(static_cast<uint32_t>(nowMs), fault.lengthMs);
            SendOnLink(TakeSessionOutput());
            return true;
        case PlanFaultKind::kAlert:
            session->SendAlert();
            SendOnLink(TakeSessionOutput());
            return true;
        // Unlike a silence, a stall stops the reading alone: the host bot goes on sending while
        // the relay's bytes pile up unread.
        case PlanFaultKind::kStallBot:
            if (linkUp) {
                stallUntilMs = nowMs + fault.lengthMs;
            }
            return true;
        default:
            return false;
    }
}

// Zero is never later than the current time, so each deadline counts as passed, and the next Step
// closes the resume links still hung. The rejected flag stays, because a relay that missed its
// reject may still come with the old key.
void SimHostBot::EndFaults() {
    silenceUntilMs = refuseUntilMs = dropUntilMs = hangUntilMs = stallUntilMs = 0;
    rejectNext = answerCloseNext = replayCutNext = afterResumeNext = false;
    closeLinkAtMs = 0;
}

void SimHostBot::AcknowledgeAll() {
    oracle.OnBotConfirmed(session->ReceivedCount());
    link.Queue(wire::BuildAck(session->ReceivedCount()));
    NoteOwed(link, wire::BuildAck(session->ReceivedCount()), false);
    FlushLink();
}

// Notes a send when bytes really moved; a flush that the connection took nothing of leaves the
// send times alone.
void SimHostBot::FlushLink() {
    const uint64_t before = link.BytesSent();
    link.Flush();
    if (link.BytesSent() != before) {
        NoteSend();
    }
}

void SimHostBot::NoteSend() {
    // Enough to reach back past the longest hold.
    constexpr std::size_t kKept = 16;
    lastSendMs = nowMs;
    if (!recentSends.empty() && recentSends.back().first == step) {
        return;
    }
    // One entry stands for a step, with the time of its first send. The 17th entry pushes the
    // oldest out, and its time stays in olderSendMs as the fallback for LastSendReadMs.
    recentSends.emplace_back(step, nowMs);
    if (recentSends.size() > kKept) {
        olderSendMs = recentSends.front().second;
        recentSends.pop_front();
    }
}

// Finds the time of the newest send that must have been readable by step at, even if held for
// holdSteps. With a hold of 6 and at 20, a send in step 13 counts (13 + 6 + 1 = 20) and one in
// step 14 does not. The sum is made in 64 bits so that it cannot wrap.
uint64_t SimHostBot::LastSendReadMs(uint32_t at, uint32_t holdSteps) const {
    for (auto send = recentSends.rbegin(); send != recentSends.rend(); ++send) {
        if (uint64_t{send->first} + holdSteps + 1 <= at) {
            return send->second;
        }
    }
    return olderSendMs;
}

// Keeps the time since when a resume could be served, and the time since when the link is being
// read, both without a break. Zero means not now: one step in which the condition fails starts the
// count again. A resume refused earlier also keeps the first at zero.
void SimHostBot::UpdateLiveness() {
    const bool resuming = session->HasStarted() && !rejectNext && !rejected &&
                          nowMs >= refuseUntilMs && nowMs >= hangUntilMs && nowMs >= dropUntilMs;
    if (!resuming) {
        resumingSinceMs = 0;
    } else if (resumingSinceMs == 0) {
        resumingSinceMs = nowMs;
    }
    const bool reading = linkUp && nowMs >= silenceUntilMs && nowMs >= stallUntilMs;
    if (!reading) {
        readingSinceMs = 0;
    } else if (readingSinceMs == 0) {
        readingSinceMs = nowMs;
    }
}

// Where faults overlap, refusing wins over hanging, and hanging over resetting. With a refusal
// until 5000 and a hang until 8000, a connect at 4000 is refused and one at 6000 never completes.
// The other drop modes need an accepted connection, so they leave kAccept and are carried out in
// AcceptResumeLinks.
void SimHostBot::UpdateResumeOutcome() {
    ConnectOutcome wanted = ConnectOutcome::kAccept;
    if (nowMs < refuseUntilMs) {
        wanted = ConnectOutcome::kRefuse;
    } else if (nowMs < hangUntilMs) {
        wanted = ConnectOutcome::kNeverComplete;
    } else if (nowMs < dropUntilMs && dropMode == ResumeDropMode::kReset) {
        wanted = ConnectOutcome::kResetAfterAccept;
    }
    // The adapter is told of changes alone. Its answer says whether the network plays the outcome
    // itself; if not, AcceptResumeLinks has to hang the connection.
    if (wanted != outcome) {
        networkTakesOutcome = adapter.SetResumeOutcome(wanted, resumeListener, address);
        outcome = wanted;
    }
}

// The order matters: the outcome is set before connections are taken, resumes are served before
// the link is read, and the flush comes near the end so that the step's packets leave together.
void SimHostBot::Step() {
    if (nowMs >= hangUntilMs) {
        for (ResumeLink& resume : resumeLinks) {
            if (resume.state == ResumeLink::State::kHung) {
                resume.peer.Close();
            }
        }
    }
    UpdateResumeOutcome();
    // One connection is ever taken from this listener; after that the link is replaced through the
    // resume port.
    if (!firstLinkTaken) {
        SimPeer accepted = botListener.Accept();
        if (accepted.IsOpen()) {
            link = std::move(accepted);
            linkUp = true;
            linkSinceMs = nowMs;
            firstLinkTaken = true;
            trace.Text("first link");
            // With an interval of 100 ms the answer comes 40000 + 1000 = 41000 ms after the first
            // link.
            if (plan.noReconnect == 2) {
                // Well after the relay has stopped waiting for it.
                lateAnswerAtMs = nowMs + 40000 + plan.intervalMs * 10;
            }
        }
    }
    AcceptResumeLinks();
    ServeResumeLinks();
    ReadRetiredLinks();
    // Zero means that no close is planned. If the link has gone by then, BreakLink does nothing.
    if (closeLinkAtMs != 0 && nowMs >= closeLinkAtMs) {
        closeLinkAtMs = 0;
        BreakLink(false);
    }
    const bool silent = nowMs < silenceUntilMs;
    if (linkUp && !silent && nowMs >= stallUntilMs) {
        ReadLink();
    }
    // Worked out after the reading, since ReadLink clears linkUp when it finds that the relay has
    // ended the link.
    const bool reachable = linkUp && !silent;
    if (reachable && lateAnswerAtMs != 0 && nowMs >= lateAnswerAtMs) {
        AnswerLate();
    }
    // The session ticks without a link too, and its output is still taken, so that the oracle
    // hears of new game packets in time; SendOnLink then drops them.
    session->Tick(static_cast<uint32_t>(nowMs), reachable);
    SendOnLink(TakeSessionOutput());
    if (reachable && session->HasStarted() && random.Chance(3)) {
        // An acknowledgement at a moment of the host bot's own choosing.
        oracle.OnBotConfirmed(session->ReceivedCount());
        link.Queue(wire::BuildAck(session->ReceivedCount()));
        NoteOwed(link, wire::BuildAck(session->ReceivedCount()), false);
    }
    const bool inLobby = reachable && session->HasJoined() && !session->HasStarted();
    if (inLobby && plan.lobbyAlert && !lobbyAlertSent && answerSent) {
        // A call in the lobby: the game's start then sounds no horn.
        lobbyAlertSent = true;
        session->SendAlert();
        SendOnLink(TakeSessionOutput());
    }
    Misdeed lobbyMisdeed;
    if (inLobby && misbehaviour.InLobby(&lobbyMisdeed)) {
        NoteMisdeed(lobbyMisdeed);
        SendOnLink(lobbyMisdeed.packets);
    }
    // Misdeeds on a running game wait until the oracle has seen an armed slot in the game.
    if (reachable && session->HasStarted() && oracle.GameHadArmedSlot()) {
        Misbehave();
    }
    // Under a silence the queued packets stay where they are, and a later flush sends them.
    if (linkUp && !silent) {
        FlushLink();
    }
    // Comes last, so that it sees the links and deadlines as this step leaves them.
    UpdateLiveness();
}

// Does the bookkeeping for a misdeed and sends nothing; the caller queues the packets. A count
// above what the session received is not passed on as a receipt: with 50 received, an
// acknowledgement of 40 is reported and one of 70 is not.
void SimHostBot::NoteMisdeed(const Misdeed& misdeed) {
    trace.Text("misdeed: " + misdeed.name);
    badFrameSent = badFrameSent || misdeed.badFrame;
    rejectSent = rejectSent || misdeed.reject;
    uint32_t count = 0;
    for (const ByteArray& packet : misdeed.packets) {
        NoteReject(packet);
        // An old count is still a true receipt, whatever message carries it.
        if ((packet[1] == wire::kAck || packet[1] == wire::kResume) &&
            wire::ReadReceivedCount(packet, &count) && count <= session->ReceivedCount()) {
            oracle.OnBotConfirmed(count);
        }
    }
}

// Runs once and leaves answerSent as it was, so an acknowledgement that follows is still judged by
// the answers the session itself sent.
void SimHostBot::AnswerLate() {
    // Straight onto the link, past the oracle: this answer must arm nothing.
    lateAnswerAtMs = 0;
    trace.Text("late handshake answer");
    link.Queue(wire::BuildHandshakeAnswer(resumeListener.Port(), settings.playerId,
                                          settings.resumeKey, settings.emptySlotLimit));
}

// Remembers a packet whose reading matters later, by its place in the connection's stream. It must
// be called right after the packet is queued and before the peer closes, since it takes the end of
// the packet from BytesQueued and the addresses from the open connection. Kinds not listed here
// are ignored.
void SimHostBot::NoteOwed(const SimPeer& peer, const ByteArray& packet, bool badFrame) {
    OwedRead read{};
    uint32_t reason = 0;
    // The caller's flag goes before the content, since a bad frame may look like one of the kinds
    // below.
    if (badFrame) {
        read.kind = Owed::kBadFrame;
    } else if (wire::ReadRejectReason(packet, &reason)) {
        read.kind = Owed::kReject;
        read.value = reason;
    } else if (packet.size() == 4 && packet[0] == wire::kReconnectHeader &&
               packet[1] == wire::kAlert) {
        read.kind = Owed::kAlert;
    } else if (packet[0] == wire::kReconnectHeader && packet[1] == wire::kAck &&
               wire::ReadReceivedCount(packet, &read.value)) {
        read.kind = Owed::kAck;
    } else {
        return;
    }
    if (!peer.Ends(&read.writer, &read.reader)) {
        return;
    }
    // Nothing behind a frame no reader can cut is ever taken.
    const auto poisoned = std::find_if(cutOff.begin(), cutOff.end(), [&](const Ends& ends) {
        return std::memcmp(&ends.reader, &read.reader, sizeof read.reader) == 0 &&
               std::memcmp(&ends.writer, &read.writer, sizeof read.writer) == 0;
    });
    if (poisoned != cutOff.end()) {
        return;
    }
    if (read.kind == Owed::kBadFrame) {
        cutOff.push_back(Ends{read.reader, read.writer});
    }
    // The packet counts as read once the reader has taken this many bytes: 8 bytes queued behind
    // 100 give 108.
    read.through = peer.BytesQueued();
    owed.push_back(read);
}

// Gives the steps of the last two acknowledgements if both came on the same link, and gives a pair
// once: the next call returns false until another acknowledgement is read. Step 0 in ackBefore
// stands for no earlier one. On false the outputs are untouched.
bool SimHostBot::TakeAckPair(uint32_t* firstStep, uint32_t* secondStep) {
    if (!ackPairNew || ackBefore.step == 0 || ackBefore.link != lastAck.link) {
        ackPairNew = false;
        return false;
    }
    ackPairNew = false;
    *firstStep = ackBefore.step;
    *secondStep = lastAck.step;
    return true;
}

// The adapter takes the reading end first, here the relay's, then the writing end. True needs the
// relay's end to be still open.
bool SimHostBot::LinkReads(FaultAdapter::Reads* reads) const {
    platform::SocketAddress botEnd{};
    platform::SocketAddress relayEnd{};
    return linkUp && link.Ends(&botEnd, &relayEnd) && adapter.ReadsFrom(relayEnd, botEnd, reads) &&
           reads->open;
}

// Goes through the owed packets and removes those that are settled. A packet the relay has read is
// counted; one whose reader closed too early, or whose connection the adapter does not know, goes
// uncounted; the others stay for a later call.
SimHostBot::OwedReads SimHostBot::TakeOwedReads() {
    OwedReads taken;
    // Most are of one connection: it is asked once a pass.
    bool asked = false;
    platform::SocketAddress reader{};
    platform::SocketAddress writer{};
    bool open = false;
    FaultAdapter::Reads reads;
    for (auto it = owed.begin(); it != owed.end();) {
        if (!asked || std::memcmp(&reader, &it->reader, sizeof reader) != 0 ||
            std::memcmp(&writer, &it->writer, sizeof writer) != 0) {
            asked = true;
            reader = it->reader;
            writer = it->writer;
            open = adapter.ReadsFrom(reader, writer, &reads);
        }
        // With through at 108, a reader that has taken 104 bytes leaves the entry waiting, and at
        // 108 it is counted.
        if (open && reads.bytes < it->through) {
            if (reads.open) {
                ++it;
            } else {
                // Its reader closed before it came to these bytes.
                it = owed.erase(it);
            }
            continue;
        }
        if (open) {
            switch (it->kind) {
                case Owed::kReject:
                    ++taken.rejects;
                    // Slot 1 is for invalid data, 2 for an unknown player and 0 for other reasons;
                    // RejectsRead must use the same order.
                    ++rejectsRead[it->value == wire::kRejectInvalidData     ? 1
                                  : it->value == wire::kRejectUnknownPlayer ? 2
                                                                            : 0];
                    break;
                case Owed::kBadFrame:
                    ++taken.badFrames;
                    break;
                case Owed::kAlert:
                    ++taken.alerts;
                    break;
                case Owed::kAck:
                    taken.acked = true;
                    taken.highestAck = std::max(taken.highestAck, it->value);
                    break;
            }
        }
        it = owed.erase(it);
    }
    return taken;
}

// Counts rejects by reason as they are sent, while rejectsRead grows when the relay has taken
// them, so the two can differ for a while. Packets that are not rejects are ignored, which lets
// callers pass whatever they send.
void SimHostBot::NoteReject(const ByteArray& packet) {
    uint32_t reason = 0;
    if (!wire::ReadRejectReason(packet, &reason)) {
        return;
    }
    ++(reason == wire::kRejectInvalidData     ? rejectsInvalidData
       : reason == wire::kRejectUnknownPlayer ? rejectsUnknownPlayer
                                              : rejectsOther);
}

uint32_t SimHostBot::RejectsRead(uint32_t reason) const {
    return rejectsRead[reason == wire::kRejectInvalidData     ? 1
                       : reason == wire::kRejectUnknownPlayer ? 2
                                                              : 0];
}

uint32_t SimHostBot::RejectsSent(uint32_t reason) const {
    return reason == wire::kRejectInvalidData     ? rejectsInvalidData
           : reason == wire::kRejectUnknownPlayer ? rejectsUnknownPlayer
                                                  : rejectsOther;
}

void SimHostBot::Misbehave() {
    Misdeed misdeed;
    if (!misbehaviour.OnLink(session->ReceivedCount(), session->ReceivedCount(), &misdeed)) {
        return;
    }
    NoteMisdeed(misdeed);
    // Just the first packet goes out. Noting it as a bad frame makes NoteOwed ignore later packets
    // on this connection.
    if (misdeed.badFrame && linkUp) {
        link.Queue(misdeed.packets.front());
        NoteOwed(link, misdeed.packets.front(), true);
        return;
    }
    if (misdeed.game) {
        // Numbered like the game's own, so that a resume replays them too.
        for (const ByteArray& packet : misdeed.packets) {
            session->SendGamePacket(packet);
        }
        SendOnLink(TakeSessionOutput());
        return;
    }
    SendOnLink(misdeed.packets);
}

// Used while a resume waits for its slow answer, so these packets reach the relay ahead of it.
// They are flushed here because FlushLink serves the running link alone.
void SimHostBot::MisbehaveOnResumeLink(ResumeLink& resume) {
    Misdeed misdeed;
    if (!misbehaviour.OnResumeLink(session->ReceivedCount(), session->ReceivedCount(), &misdeed)) {
        return;
    }
    NoteMisdeed(misdeed);
    for (const ByteArray& packet : misdeed.packets) {
        resume.peer.Queue(packet);
        NoteOwed(resume.peer, packet, misdeed.badFrame);
    }
    resume.peer.Flush();
}

// Takes all waiting connections in one step and decides by the faults in force now what becomes of
// each.
void SimHostBot::AcceptResumeLinks() {
    for (;;) {
        SimPeer accepted = resumeListener.Accept();
        if (!accepted.IsOpen()) {
            return;
        }
        trace.Text("resume link");
        ++resumeAccepts;
        ResumeLink resume;
        resume.acceptedMs = nowMs;
        // Where the network plays the hang itself, nothing needs to be hung here.
        if (nowMs < hangUntilMs && !networkTakesOutcome) {
            resume.state = ResumeLink::State::kHung;
        } else if (nowMs < dropUntilMs) {
            if (dropMode == ResumeDropMode::kClose) {
                accepted.Close();
                continue;
            }
            if (dropMode == ResumeDropMode::kReset) {
                accepted.Reset();
                continue;
            }
            // In the remaining drop mode the connection looks sound until the relay's request has
            // come; ServeResume then closes it unanswered.
            resume.state = ResumeLink::State::kDropAfterRequest;
        }
        resume.peer = std::move(accepted);
        // The number tells the oracle which connection an acknowledgement came on, also after this
        // one has become the running link.
        resume.number = nextLinkNumber++;
        resumeLinks.push_back(std::move(resume));
    }
}

void SimHostBot::ServeResumeLinks() {
    for (ResumeLink& resume : resumeLinks) {
        if (!resume.peer.IsOpen()) {
            continue;
        }
        // A link that ended with its answer pending is read again in the next step; this keeps its
        // end from being counted twice.
        const bool endedBefore = resume.peer.Ended();
        resume.peer.Read();
        if (!endedBefore) {
            NoteEnd(resume.peer);
        }
        if (resume.state == ResumeLink::State::kHung) {
            if (resume.peer.Ended()) {
                resume.peer.Close();
            }
            continue;
        }
        ServeResume(resume);
    }
    // The list is rebuilt after the loop, because serving a link may close its peer or move it
    // into link.
    std::vector<ResumeLink> open;
    for (ResumeLink& resume : resumeLinks) {
        if (resume.peer.IsOpen()) {
            open.push_back(std::move(resume));
        }
    }
    resumeLinks.swap(open);
}

// Serves a resume in two stages: first it waits for the relay's request, then it answers at once
// or some steps later. It runs once a step, so an incomplete request simply stays in the inbox
// until more bytes come.
void SimHostBot::ServeResume(ResumeLink& resume) {
    if (resume.state == ResumeLink::State::kAnswerPending) {
        // Whatever comes before the answer: acknowledgements may, game
        // packets may not.
        const wire::Cut cut = wire::TakeFrames(resume.peer.Inbox(), true);
        for (const ByteArray& packet : cut.packets) {
            trace.Mix(packet.data(), packet.size());
            uint32_t count = 0;
            if (packet[0] == wire::kGameHeader) {
                oracle.OnGamePacketBeforeResumeAnswer();
            } else if (packet[1] == wire::kAck && wire::ReadReceivedCount(packet, &count)) {
                oracle.OnProxyAck(count, resume.number);
            }
        }
        if (resume.peer.Ended()) {
            resume.peer.Close();
        } else if (step >= resume.answerAtStep) {
            AnswerResume(resume);
        } else {
            MisbehaveOnResumeLink(resume);
        }
        return;
    }
    const wire::Cut cut = wire::CutFrames(resume.peer.Inbox(), true);
    if (cut.packets.empty()) {
        if (cut.badFrame) {
            oracle.OnBadFrameAtBot();
        }
        if (cut.badFrame || resume.peer.Ended()) {
            resume.peer.Close();
        }
        return;
    }
    const ByteArray& opening = cut.packets[0];
    trace.Mix(opening.data(), opening.size());
    oracle.OnResumeOpening(opening, resume.number);
    ++resumeOpenings;
    // The opening is reported and counted before this, so a dropped or malformed request still
    // shows in the oracle's record.
    if (resume.state == ResumeLink::State::kDropAfterRequest ||
        !wire::ReadResumeRequest(opening, &resume.request)) {
        resume.peer.Close();
        return;
    }
    // Takes away the request alone; packets that came behind it stay for the pending stage or for
    // AnswerResume.
    resume.peer.Inbox().erase(0, opening.size());
    if (random.Chance(25)) {
        // A slow answer, overtaken by an acknowledgement: the relay must
        // wait for the answer itself before it sends the game's packets.
        oracle.OnBotConfirmed(session->ReceivedCount());
        resume.peer.Queue(wire::BuildAck(session->ReceivedCount()));
        resume.peer.Flush();
        resume.state = ResumeLink::State::kAnswerPending;
        // Asked for in step 10, the answer leaves in one of the steps 11 to 14.
        resume.answerAtStep = step + random.Between(1, 4);
        return;
    }
    AnswerResume(resume);
}

// Decides on the request. A refusal sends a reject and closes; otherwise this connection becomes
// the running link, starting with the answer and the replay. Packets that came ahead of the answer
// are taken out first, so that early game packets can be reported, and are handled once the answer
// is queued.
void SimHostBot::AnswerResume(ResumeLink& resume) {
    const wire::Cut early = wire::TakeFrames(resume.peer.Inbox(), true);
    for (const ByteArray& packet : early.packets) {
        if (packet[0] == wire::kGameHeader) {
            oracle.OnGamePacketBeforeResumeAnswer();
        }
    }
    const wire::ResumeRequest request = resume.request;
    const ResumeCheck check = session->CheckResume(request);
    if (rejectNext || check != ResumeCheck::kAccept) {
        // A reject that a reset overtook leaves the relay with the old key;
        // its next resume is refused again, as the plan asked.
        if (!rejectNext && !(rejected && check == ResumeCheck::kWrongKey)) {
            oracle.Fail("resume-refused", "the host bot could not serve the resume from " +
                                              std::to_string(request.receivedCount));
        }
        rejectNext = false;
        rejected = true;
        // From here on the relay's old key no longer fits, so a further try with it ends as
        // kWrongKey, which the check above excuses.
        session->ChangeResumeKey();
        const ByteArray reject = wire::BuildReject(random.Chance(50) ? wire::kRejectInvalidData
                                                                     : wire::kRejectUnknownPlayer);
        NoteReject(reject);
        resume.peer.Queue(reject);
        // The order matters: the reject is noted while the connection still has its ends, and
        // flushed before the close so that it goes out.
        NoteOwed(resume.peer, reject, false);
        resume.peer.Flush();
        resume.peer.Close();
        return;
    }

    // An old link that is still up stays open and is read until the relay ends it; one already
    // down is just replaced.
    if (linkUp) {
        retiredLinks.push_back(std::move(link));
    }
    link = std::move(resume.peer);
    // Set before the early packets are handled, because HandlePacket reports acknowledgements
    // under this number. The allowance for acknowledgements starts afresh too, counted from when
    // the connection was accepted.
    linkNumber = resume.number;
    linkUp = true;
    linkReset = false;
    linkSinceMs = resume.acceptedMs;
    linkAcks = 0;
    // A new link: reading it starts now, and its answer is a send.
    readingSinceMs = nowMs;
    NoteSend();
    brokeSinceLastAnswer = false;
    silenceUntilMs = 0;
    stallUntilMs = 0;
    session->Resume(request.receivedCount);
    lastAnswerCount = session->ReceivedCount();
    std::vector<ByteArray> batch = TakeSessionOutput();
    bool closeNow = false;
    // One of these faults is used up per answer; the others wait for the next. The first packet of
    // the batch is the answer itself, so this one sends the answer without any replay.
    if (answerCloseNext) {
        answerCloseNext = false;
        batch.resize(1);
        closeNow = true;
    } else if (replayCutNext) {
        replayCutNext = false;
        // With a count of 3, an answer and 10 replayed packets shrink to the answer and 3. A
        // shorter batch goes out whole, and the link closes all the same.
        if (batch.size() > 1 + replayCutCount) {
            batch.resize(1 + replayCutCount);
        }
        closeNow = true;
    } else if (afterResumeNext) {
        afterResumeNext = false;
        closeLinkAtMs = nowMs + afterResumeMs;
        // Zero would mean that no close is planned, so the earliest moment is 1.
        if (closeLinkAtMs == 0) {
            closeLinkAtMs = 1;
        }
    }
    if (misbehaviour.RepeatAnswer(&batch) != 0) {
        trace.Text("misdeed: resume answer repeated");
    }
    // The answer has to be queued before the early packets are handled, since handling them may
    // queue more output behind it.
    SendOnLink(batch);
    for (const ByteArray& packet : early.packets) {
        HandlePacket(packet);
    }
    FlushLink();
    if (closeNow) {
        BreakLink(false);
    }
}

// Ends the link from the host bot's side, by a reset or by an orderly close that first reads and
// flushes. Without a link it does nothing, so it is not counted as a break.
void SimHostBot::BreakLink(bool reset) {
    if (!linkUp) {
        return;
    }
    trace.Text(reset ? "link reset" : "link closed");
    ++breaksMade;
    brokeSinceLastAnswer = true;
    linkReset = reset;
    if (reset) {
        link.Reset();
    } else {
        // Read what came first, so that the close is a FIN and not a reset.
        ReadLink();
        // Asked again because the reading just before may have found the relay's end and closed
        // the link.
        if (linkUp && session->HasStarted() && random.Chance(30)) {
            // An acknowledgement that arrives as the link breaks.
            oracle.OnBotConfirmed(session->ReceivedCount());
            link.Queue(wire::BuildAck(session->ReceivedCount()));
            NoteOwed(link, wire::BuildAck(session->ReceivedCount()), false);
        }
        link.Flush();
        link.Close();
    }
    linkUp = false;
    silenceUntilMs = 0;
}

// Packets that came before the relay's end are handled before the end is acted on, so its last
// words still count. Clearing linkUp makes sure that the end is noted once.
void SimHostBot::ReadLink() {
    link.Read();
    const wire::Cut cut = wire::TakeFrames(link.Inbox(), true);
    for (const ByteArray& packet : cut.packets) {
        HandlePacket(packet);
    }
    if (cut.badFrame) {
        oracle.OnBadFrameAtBot();
    }
    if (link.Ended() && linkUp) {
        NoteEnd(link);
        link.Close();
        linkUp = false;
        trace.Text("link lost");
        ++linkEndsRead;
    }
}

// Ended links leave the list in the same pass, so NoteEnd counts each of them once.
void SimHostBot::ReadRetiredLinks() {
    std::vector<SimPeer> open;
    for (SimPeer& retired : retiredLinks) {
        retired.Read();
        // Their bytes are the relay's before it gave them up; what arrives
        // after is the network's to tell.
        retired.Inbox().clear();
        NoteEnd(retired);
        if (!retired.Ended()) {
            open.push_back(std::move(retired));
        }
    }
    retiredLinks.swap(open);
}

void SimHostBot::NoteEnd(const SimPeer& peer) {
    if (peer.Ended() && peer.EndedInOrder()) {
        ++orderlyEndsRead;
    }
}

// Counts the relay's connections beside the running link: retired ones it has not ended yet, and
// resume links still unanswered.
std::size_t SimHostBot::SpareConnectionsOpen() const {
    std::size_t open = retiredLinks.size();
    for (const ResumeLink& resume : resumeLinks) {
        open += resume.peer.IsOpen() && !resume.peer.Ended() ? 1 : 0;
    }
    return open;
}

// Takes one whole packet of at least two bytes from the relay. The oracle's checks on
// acknowledgements come first, then the session handles it, and its replies are queued at once.
void SimHostBot::HandlePacket(const ByteArray& packet) {
    trace.Mix(packet.data(), packet.size());
    const uint8_t header = packet[0];
    const uint8_t id = packet[1];
    if (header == wire::kReconnectHeader) {
        uint32_t count = 0;
        if (id == wire::kAck && wire::ReadReceivedCount(packet, &count)) {
            lastAckReadMs = nowMs;
            oracle.OnProxyAck(count, linkNumber);
            // The last two acknowledgements are kept for TakeAckPair.
            ackBefore = lastAck;
            lastAck = AckRead{step, linkNumber};
            ackPairNew = true;
            // Acknowledgements come only once the relay is protected, which
            // takes the handshake answer, and ten seconds of its seconds
            // clock apart: more than 8.2 s of real time, the short last
            // second before the clock's wrap and the rounding of both ends
            // taken off.
            constexpr uint64_t kShortestAckGapMs = 8000;
            if (!answerSent) {
                // After 20000 ms of the link, 1 + 20000 / 8000 = 3 acknowledgements are allowed,
                // and the fourth fails.
                oracle.Fail("ack-unprotected", "an acknowledgement before any handshake answer");
            } else if (++linkAcks > 1 + (nowMs - linkSinceMs) / kShortestAckGapMs) {
                oracle.Fail("ack-flood", std::to_string(linkAcks) + " acknowledgements in " +
                                             std::to_string(nowMs - linkSinceMs) +
                                             " ms of the link");
            }
        } else if (id == wire::kResume) {
            oracle.Fail("resume-on-running-link", "a resume request on a link already resumed");
        }
    }
    uint32_t reason = 0;
    if (header == wire::kGameHeader && id == wire::kLeave && wire::ReadWord(packet, &reason)) {
        leaveReceived = true;
        // The game's own leaves say 1; the proxy's, for a game that dropped
        // without one, 100.
        if (reason == kProxyLeaveReason) {
            ++proxyLeaves;
        } else if (reason == kGameLeaveReason) {
            ++gameLeaves;
        } else {
            oracle.Fail("leave-reason", "a leave with reason " + std::to_string(reason));
        }
    }
    session->HandlePacket(header, id, packet, static_cast<uint32_t>(nowMs));
    SendOnLink(TakeSessionOutput());
    // Checked after the session has handled the packet, so that its actions are included.
    if (header == wire::kGameHeader) {
        oracle.CheckBotActions(session->Actions());
    }
}

// Takes what the session wants sent and reports it to the oracle in the order of the stream. The
// session's output must be taken through here, or recordedSent falls behind and the new game
// packets can no longer be told from replayed ones.
std::vector<ByteArray> SimHostBot::TakeSessionOutput() {
    std::vector<ByteArray> batch = session->TakeOutgoing();
    // New game packets stand behind the replayed ones. With 105 sent, 102 recorded and 7 game
    // packets in the batch, 3 are new: the first 4 are replays the oracle knows already. The new
    // ones must all be in the batch, or the subtraction below wraps.
    const uint32_t fresh = session->Sent().SentCount() - recordedSent;
    std::vector<const ByteArray*> games;
    for (const ByteArray& packet : batch) {
        if (packet[0] == wire::kGameHeader) {
            games.push_back(&packet);
        } else if ((packet[1] == wire::kAck || packet[1] == wire::kResume) && packet.size() == 8) {
            // The received count is the little-endian word in the last four of the packet's 8
            // bytes.
            oracle.OnBotConfirmed(wire::ReadLE32(packet, 4));
        }
    }
    // In the order of the stream: whether a time slot went out before the
    // handshake answer decides how many empty slots the game gets ahead of it.
    const std::size_t firstFresh = games.size() - fresh;
    std::size_t gameIndex = 0;
    for (const ByteArray& packet : batch) {
        if (packet[0] == wire::kGameHeader) {
            if (gameIndex++ >= firstFresh) {
                oracle.OnBotGamePacket(packet);
            }
        } else if (packet[1] == wire::kHandshake) {
            oracle.OnHandshakeAnswerSent();
            answerSent = true;
        }
        if (packet[0] == wire::kGameHeader && packet[1] == wire::kGameStarted) {
            // Keeps whether the handshake answer stood ahead of the start in the stream, which
            // answerSent alone could not tell later.
            answeredBeforeStart = answerSent;
            startSent = true;
        } else if (packet[0] == wire::kReconnectHeader && packet[1] == wire::kAlert && !startSent) {
            alertBeforeStart = true;
        }
    }
    recordedSent += fresh;
    return batch;
}

// Queues and notes the packets but does not flush; that is left to Step, AnswerResume or
// BreakLink. Without a link they are dropped, and game packets then reach the relay through a
// resume's replay.
void SimHostBot::SendOnLink(const std::vector<ByteArray>& packets) {
    if (!linkUp) {
        return;
    }
    for (const ByteArray& packet : packets) {
        link.Queue(packet);
        NoteOwed(link, packet, false);
    }
}
