/*
 * Drives one player's game by a phase that runs from waiting through lobby and playing to ending
 * or left. Packets come in through HandlePacket and time through Tick; both only queue their
 * answers in outgoing, which the owner empties. SendGame also stores its packet in sent, the
 * source of the replay in Resume, while SendControl just queues. Acknowledgements, alerts and an
 * accepted resume all require that a handshake was answered first.
 */
#include "hostbot-sim/CHostBotSession.h"

#include <algorithm>
#include <string>

#include "sim-common/Deadline.h"
#include "sim-common/GameMessages.h"

namespace {

// A loop turn that came this late does not make up the missed time slots in
// one burst; the game just runs on from now.
constexpr uint32_t kMostSlotsToCatchUp = 10;

std::string Number(uint32_t value) {
    return std::to_string(value);
}

}  // namespace

// resumeKey is a working copy, since ChangeResumeKey alters it while the game runs.
CHostBotSession::CHostBotSession(const HostBotSessionSettings& settings_, const CEventLog* log_)
    : settings(settings_), log(log_), resumeKey(settings_.resumeKey) {
    // With an interval of 0 the loop in PlayTimeSlots would not move nextSlotAtMs forward and
    // might not end.
    settings.intervalMs = std::max<uint32_t>(settings.intervalMs, 1);
}

// kEnding counts as started, so the owner keeps applying faults after the last time slot.
bool CHostBotSession::HasStarted() const {
    return phase == Phase::kPlaying || phase == Phase::kEnding || phase == Phase::kLeft;
}

void CHostBotSession::HandlePacket(uint8_t header, int32_t id, const ByteArray& packet,
                                   uint32_t nowMs) {
    if (header == wire::kGameHeader) {
        HandleGamePacket(id, packet, nowMs);
    } else {
        HandleReconnectPacket(id, packet, nowMs);
    }
}

void CHostBotSession::HandleGamePacket(int32_t id, const ByteArray& packet, uint32_t nowMs) {
    // Counted before the packet is looked at, so ignored and malformed ones are included.
    // Acknowledgements and the resume answer report this number, and it has to say how many
    // packets arrived, not how many were useful.
    ++receivedCount;
    uint32_t word = 0;
    switch (id) {
        case wire::kJoinRequest:
            // Taking a second join would put a running game back into the lobby and start it
            // again.
            if (phase != Phase::kWaitingForJoin) {
                log->Line("another join request ignored");
                return;
            }
            SendGame(wire::BuildJoinAccepted(settings.playerId));
            phase = Phase::kLobby;
            joinedAtMs = nowMs;
            log->Line("join request accepted, player id " + Number(settings.playerId));
            return;
        case wire::kOutgoingAction:
            if (wire::ReadWord(packet, &word)) {
                // Read before Observe takes the new number in, so the log line shows the state
                // that number met.
                const uint32_t highest = actions.Highest();
                const SequenceEvent event = actions.Observe(word);
                if (event != SequenceEvent::kInOrder) {
                    log->Line(DescribeSequenceEvent(event, word, highest, "action"));
                }
            } else {
                log->Line("malformed action of " + Number(uint32_t(packet.size())) + " bytes");
            }
            return;
        case wire::kSessionEnd:
            if (wire::ReadWord(packet, &word)) {
                actions.SetPeerLast(word);
                log->Line("player's last action is number " + Number(word));
            }
            return;
        case wire::kLeave:
            wire::ReadWord(packet, &word);
            log->Line("player left, reason " + Number(word));
            // The owner sees this through HasLeft and ends the session as complete.
            phase = Phase::kLeft;
            return;
        default:
            log->Line("W3GS message " + Number(uint32_t(id)) + " from the player passed over");
            return;
    }
}

void CHostBotSession::HandleReconnectPacket(int32_t id, const ByteArray& packet, uint32_t nowMs) {
    uint32_t count = 0;
    switch (id) {
        case wire::kHandshake:
            if (!wire::IsHandshakeRequest(packet)) {
                log->Line("malformed handshake request ignored");
                return;
            }
            if (!settings.offerReconnect) {
                log->Line("handshake request left unanswered: no reconnect offered");
                return;
            }
            SendControl(wire::BuildHandshakeAnswer(resumePort, settings.playerId, resumeKey,
                                                   settings.emptySlotLimit));
            // From here on acknowledgements and alerts may go out and a resume can be accepted.
            // The acknowledgement timer starts too, so the first one is due a whole period later.
            handshakeAnswered = true;
            lastAckAtMs = nowMs;
            log->Line("handshake answered: resume port " + Number(resumePort) + ", key " +
                      Number(resumeKey) + ", empty-slot limit " + Number(settings.emptySlotLimit));
            return;
        case wire::kAck:
            if (!wire::ReadReceivedCount(packet, &count)) {
                log->Line("malformed acknowledgement ignored");
                return;
            }
            sent.Acknowledge(count);
            log->Line("player acknowledged " + Number(count) + " of our " +
                      Number(sent.SentCount()) + " packets");
            return;
        case wire::kResume:
            log->Line("resume request on the game connection ignored");
            return;
        default:
            log->Line("reconnect message " + Number(uint32_t(id)) + " ignored");
            return;
    }
}

void CHostBotSession::Tick(uint32_t nowMs, bool reachable) {
    if (!reachable && !settings.playWhileAway) {
        paused = true;
        return;
    }
    // The first turn after a pause starts both timers afresh; otherwise the time away would count
    // as missed time slots and an overdue acknowledgement.
    if (paused) {
        paused = false;
        nextSlotAtMs = nowMs + settings.intervalMs;
        lastAckAtMs = nowMs;
    }
    // Unsigned subtraction keeps the elapsed time right even when the 32-bit clock wraps around
    // between the two readings.
    if (phase == Phase::kLobby && nowMs - joinedAtMs >= settings.lobbyMs) {
        SendGame(wire::BuildGameStarted());
        phase = Phase::kPlaying;
        startedAtMs = nowMs;
        nextSlotAtMs = nowMs + settings.intervalMs;
        log->Line("game started");
    }
    if (phase == Phase::kPlaying) {
        PlayTimeSlots(nowMs);
    }
    // An acknowledgement is not kept for replay, so one made while the player is away would just
    // be lost.
    if (reachable && handshakeAnswered && nowMs - lastAckAtMs >= settings.ackPeriodMs) {
        SendControl(wire::BuildAck(receivedCount));
        lastAckAtMs = nowMs;
    }
}

void CHostBotSession::PlayTimeSlots(uint32_t nowMs) {
    if (lagging) {
        if (!Reached(nowMs, lagEndsAtMs)) {
            return;
        }
        SendGame(wire::BuildStopLag(LaggingPlayerId()));
        lagging = false;
        // Play resumes one interval from now; slots that fell into the lag are not made up.
        nextSlotAtMs = nowMs + settings.intervalMs;
        log->Line("lag screen ended");
    }
    // With an interval of 100 and a slot due at 5000, a turn at 5900 sends the ten slots due from
    // 5000 to 5900. A turn at 6000 or later sends one and counts on from its own time.
    if (Reached(nowMs, nextSlotAtMs + kMostSlotsToCatchUp * settings.intervalMs)) {
        nextSlotAtMs = nowMs;
    }
    // The packet carries the interval in 16 bits. A longer one is reported as 65535, but the slots
    // still follow the real interval.
    const uint16_t interval = static_cast<uint16_t>(std::min<uint32_t>(settings.intervalMs, 65535));
    while (Reached(nowMs, nextSlotAtMs)) {
        ++timeSlotsSent;
        SendGame(wire::BuildTimeSlot(interval, timeSlotsSent));
        nextSlotAtMs += settings.intervalMs;
        // A count of 0 does not match here, as timeSlotsSent was just raised, so the game runs on.
        // Returning at once keeps further time slots from following the end of the session.
        if (timeSlotsSent == settings.timeSlotCount) {
            SendGame(wire::BuildSessionEnd(timeSlotsSent));
            phase = Phase::kEnding;
            log->Line("end of session sent after " + Number(timeSlotsSent) + " time slots");
            return;
        }
    }
}

// Changes nothing; Resume does that. The key is checked before the count because the owner
// recognises a scheduled rejection by kWrongKey, whatever count came with it.
ResumeCheck CHostBotSession::CheckResume(const wire::ResumeRequest& request) const {
    if (phase == Phase::kWaitingForJoin || phase == Phase::kLeft ||
        request.playerId != settings.playerId) {
        return ResumeCheck::kUnknownPlayer;
    }
    if (!handshakeAnswered || request.resumeKey != resumeKey) {
        return ResumeCheck::kWrongKey;
    }
    if (!sent.CanReplayFrom(request.receivedCount)) {
        return ResumeCheck::kCountOutOfRange;
    }
    return ResumeCheck::kAccept;
}

void CHostBotSession::Resume(uint32_t proxyReceivedCount) {
    // W3GS packets still queued are in sent as well and would go out twice if they stayed.
    outgoing.clear();
    sent.Acknowledge(proxyReceivedCount);
    // Queued ahead of the replay, so the proxy learns our count first. If 120 packets were sent
    // and the proxy has 115, the answer is followed by numbers 116 to 120.
    SendControl(wire::BuildResumeAnswer(receivedCount));
    const std::vector<ByteArray> replay = sent.PacketsAfter(proxyReceivedCount);
    outgoing.insert(outgoing.end(), replay.begin(), replay.end());
    ++resumeCount;
    replayedCount += static_cast<uint32_t>(replay.size());
    log->Line("resume accepted: player has " + Number(proxyReceivedCount) + " of our " +
              Number(sent.SentCount()) + " packets, replaying " + Number(uint32_t(replay.size())) +
              "; we have " + Number(receivedCount) + " of the player's");
}

void CHostBotSession::StartLag(uint32_t nowMs, uint32_t lengthMs) {
    // There is one end time, so a second lag cannot run beside the first.
    if (phase != Phase::kPlaying || lagging) {
        log->Line("no lag screen now: the game is not running or already lagging");
        return;
    }
    SendGame(wire::BuildStartLag({LaggingPlayerId()}));
    lagging = true;
    lagEndsAtMs = nowMs + lengthMs;
    log->Line("lag screen started for player " + Number(LaggingPlayerId()));
}

void CHostBotSession::SendAlert() {
    // A game without the proxy in front would take the 0x6F packet for garbage.
    if (!handshakeAnswered) {
        log->Line("no alert: the player has not asked for the reconnect protocol");
        return;
    }
    SendControl(wire::BuildAlert());
    log->Line("alert sent");
}

std::vector<ByteArray> CHostBotSession::TakeOutgoing() {
    std::vector<ByteArray> taken;
    taken.swap(outgoing);
    return taken;
}

// Steps to the next id when the real player has the usual one, so the lag screen is always about
// somebody else.
uint8_t CHostBotSession::LaggingPlayerId() const {
    return settings.playerId == wire::kLaggingPlayerId ? wire::kLaggingPlayerId + 1
                                                       : wire::kLaggingPlayerId;
}

// Storing and queueing in the same order keeps the numbers in sent equal to the order on the wire.
// A W3GS packet queued any other way would shift the counts that a resume relies on.
void CHostBotSession::SendGame(const ByteArray& packet) {
    sent.Add(packet);
    outgoing.push_back(packet);
}

// For the reconnect protocol's own packets: neither numbered nor stored, so one that is lost with
// its link is not replayed.
void CHostBotSession::SendControl(const ByteArray& packet) {
    outgoing.push_back(packet);
}
