/*
 * Plays the game's side of a session: it connects, asks to join, sends numbered actions at a fixed
 * interval and checks the numbers of the time slots that come back. Update is one loop turn and
 * has to be called repeatedly after Start; it moves the phase from connecting through joining,
 * playing and leaving to done. Packets are handled first, then actions are queued, then the socket
 * is written and its state judged. Finish sets the outcome, and GetVerdict combines it with the
 * counters.
 */
#include "game-sim/CGameSim.h"

#include <utility>

#include "sim-common/COptionParser.h"
#include "sim-common/Deadline.h"
#include "sim-common/GameMessages.h"
#include "sim-common/ReconnectMessages.h"
#include "sim-common/ReferenceWire.h"
#include "sim-common/SocketPoll.h"
#include "util/Clock.h"

namespace {

// A loop turn that came this late does not make up the missed actions in
// one burst.
constexpr uint32_t kMostActionsToCatchUp = 10;

// Any reason but the proxy's own 100, so the host bot's log tells whose
// leave it got.
constexpr uint32_t kLeaveReason = 1;

// What the proxy tells the player when the host bot refuses a resume, right
// before it closes the game's connection.
const char kRejectionChat[] = "Reconnection rejected by server!";

}  // namespace

CGameSim::CGameSim(const GameSimOptions& options_, LineSink sink)
    : options(options_), log("game", std::move(sink)) {}

void CGameSim::Start() {
    // The connect wait is measured from here.
    startedAtMs = GetTicks();
    log.Line("connecting to " + options.address + ":" + std::to_string(options.port));
    client.SetNoDelay(true);
    client.Connect("", options.address, options.port);
    // Connect may fail at once; otherwise CompleteConnect asks for the result on later turns.
    if (client.HasError()) {
        Finish(SessionOutcome::kFailed, "cannot connect: " + client.GetErrorName());
    }
}

void CGameSim::Update(uint32_t waitMicroseconds) {
    if (phase == Phase::kDone) {
        return;
    }
    std::vector<CTCPSocket*> watched;
    if (client.IsConnected()) {
        watched.push_back(&client);
    }
    SocketSet readSet;
    SocketSet writeSet;
    WaitForSockets(watched, waitMicroseconds, &readSet, &writeSet);
    // Read once, after the wait, so every deadline in this turn is judged by the same time.
    const uint32_t nowMs = GetTicks();
    if (phase == Phase::kConnecting) {
        CompleteConnect(nowMs);
        return;
    }
    ReceiveAvailable(&client, &readSet);
    const wire::Cut cut = wire::TakeFrames(*client.GetReceiveBuffer(), true);
    for (const ByteArray& packet : cut.packets) {
        // A packet may end the session, and those cut along with it must then not be counted.
        if (phase != Phase::kDone) {
            HandlePacket(packet[0], packet[1], packet, nowMs);
        }
    }
    if (phase == Phase::kDone) {
        return;
    }
    // Judged only after the good packets in front of the bad frame have been handled.
    if (cut.badFrame) {
        Finish(SessionOutcome::kFailed, "bad frame from the host bot");
        return;
    }
    // Comes before the duration check, so actions due in this turn are sent and counted before
    // Leave announces the last number.
    SendActions(nowMs);
    if (options.durationMs > 0 && phase == Phase::kPlaying &&
        nowMs - joinedAtMs >= options.durationMs) {
        Leave("played for " + SecondsText(options.durationMs) + " s", nowMs);
    }
    // Sending after Leave lets the farewell go out in the same turn if the socket takes it.
    client.DoSend(&writeSet);
    // Comes last so that data which arrived together with the close has been handled: a rejection
    // chat must be seen before the closed connection is judged.
    CheckConnection(nowMs);
}

SessionVerdict CGameSim::GetVerdict() const {
    SessionVerdict verdict;
    verdict.role = "game";
    // A session still running when it is asked counts as failed.
    verdict.outcome = phase == Phase::kDone ? outcome : SessionOutcome::kFailed;
    verdict.sent = actionsSent;
    verdict.received = timeSlots.Received();
    verdict.lost = timeSlots.Lost();
    // A repeated join acceptance or game start counts as a duplicate, just like a repeated time
    // slot.
    verdict.duplicated = timeSlots.Duplicated() + repeatedControl;
    verdict.reordered = timeSlots.Reordered();
    verdict.extras = {{"empty", emptyTimeSlots},
                      {"lag", lagMessages},
                      {"chat", static_cast<uint32_t>(chatLines.size())}};
    return verdict;
}

void CGameSim::CompleteConnect(uint32_t nowMs) {
    if (client.CheckConnect()) {
        log.Line("connected, sending the join request");
        client.QueueBytes(wire::BuildJoinRequest(options.playerName));
        phase = Phase::kJoining;
        // The silence limit starts with the connection, as nothing has been heard yet.
        lastHeardMs = nowMs;
    } else if (client.HasError()) {
        Finish(SessionOutcome::kFailed, "cannot connect: " + client.GetErrorName());
    } else if (nowMs - startedAtMs >= options.connectWaitMs) {
        Finish(SessionOutcome::kFailed,
               "no connection within " + SecondsText(options.connectWaitMs) + " s");
    }
}

void CGameSim::HandlePacket(uint8_t header, int32_t id, const ByteArray& packet, uint32_t nowMs) {
    // Any packet shows that the host is alive, even one that is passed over below.
    lastHeardMs = nowMs;
    // These messages are meant for the proxy alone, so one that gets this far ends the session as
    // failed.
    if (header == wire::kReconnectHeader) {
        Finish(SessionOutcome::kFailed,
               "reconnect message " + std::to_string(id) + " reached the game");
        return;
    }
    uint32_t word = 0;
    switch (id) {
        case wire::kJoinAccepted:
            HandleJoinAccepted(packet, nowMs);
            return;
        case wire::kGameStarted:
            if (++gameStarts > 1) {
                ++repeatedControl;
                log.Line("game start arrived again");
            } else {
                log.Line("game started");
            }
            return;
        case wire::kTimeSlot:
            HandleTimeSlot(packet);
            return;
        case wire::kChatFromHost:
            HandleChat(packet);
            return;
        case wire::kStartLag:
            ++lagMessages;
            log.Line("lag screen started, " + std::to_string(packet.size() > 4 ? packet[4] : 0) +
                     " players");
            return;
        case wire::kStopLag:
            ++lagMessages;
            log.Line("lag screen ended for player " +
                     std::to_string(packet.size() > 4 ? packet[4] : 0));
            return;
        case wire::kSessionEnd:
            // The word is the number of the host's last time slot. If it cannot be read it stays
            // 0, the tracker is told nothing, and we leave all the same.
            if (wire::ReadWord(packet, &word)) {
                timeSlots.SetPeerLast(word);
            }
            Leave("the host bot ended the session after time slot " + std::to_string(word), nowMs);
            return;
        default:
            log.Line("W3GS message " + std::to_string(id) + " passed over");
            return;
    }
}

void CGameSim::HandleJoinAccepted(const ByteArray& packet, uint32_t nowMs) {
    // Only the first acceptance may set the phase and the timers; a repeat would restart the
    // playing time.
    if (++joinAcceptances > 1) {
        ++repeatedControl;
        log.Line("join acceptance arrived again");
        return;
    }
    uint8_t playerId = 0;
    if (!wire::ReadJoinAcceptedPlayerId(packet, &playerId)) {
        Finish(SessionOutcome::kFailed, "malformed join acceptance");
        return;
    }
    log.Line("joined as player " + std::to_string(playerId));
    phase = Phase::kPlaying;
    joinedAtMs = nowMs;
    // Due at once: SendActions runs later in this turn and sends the first action.
    nextActionAtMs = nowMs;
}

void CGameSim::HandleTimeSlot(const ByteArray& packet) {
    uint32_t number = 0;
    if (wire::IsEmptyTimeSlot(packet)) {
        ++emptyTimeSlots;
    } else if (wire::ReadTimeSlotNumber(packet, &number)) {
        // Taken before Observe, which may raise it, so the log line can name the highest number
        // known until then.
        const uint32_t highest = timeSlots.Highest();
        const SequenceEvent event = timeSlots.Observe(number);
        if (event != SequenceEvent::kInOrder) {
            log.Line(DescribeSequenceEvent(event, number, highest, "time slot"));
        }
    } else {
        log.Line("time slot of " + std::to_string(packet.size()) + " bytes not understood");
    }
}

void CGameSim::HandleChat(const ByteArray& packet) {
    std::string text;
    if (!wire::ReadChatText(packet, &text)) {
        log.Line("malformed chat of " + std::to_string(packet.size()) + " bytes");
        return;
    }
    log.Line("chat: " + text);
    chatLines.push_back(text);
    // Only noted here; the outcome is decided when the connection closes.
    if (text == kRejectionChat) {
        rejectionSeen = true;
    }
}

void CGameSim::SendActions(uint32_t nowMs) {
    if (phase != Phase::kPlaying) {
        return;
    }
    // With an interval of 10 ms, a turn 95 ms late sends the 10 actions due at 0 to 90 ms, but one
    // 150 ms late starts over from now and sends a single action.
    if (Reached(nowMs, nextActionAtMs + kMostActionsToCatchUp * options.intervalMs)) {
        nextActionAtMs = nowMs;
    }
    while (Reached(nowMs, nextActionAtMs)) {
        // Counted before it is built, so numbers start at 1 and actionsSent is always the last
        // number used.
        ++actionsSent;
        client.QueueBytes(wire::BuildAction(actionsSent));
        // Stepping from the planned time and not from now keeps the rate steady when turns come
        // late. The interval must be above 0, or this loop would not end.
        nextActionAtMs += options.intervalMs;
    }
}

void CGameSim::Leave(const std::string& why, uint32_t nowMs) {
    // The host's session end and our own duration can fall in the same turn; the farewell is
    // queued only once.
    if (phase != Phase::kPlaying && phase != Phase::kJoining) {
        return;
    }
    log.Line("leaving: " + why + "; our last action is number " + std::to_string(actionsSent));
    // Goes ahead of the leave, so the host knows our last number by the time the leave arrives.
    client.QueueBytes(wire::BuildSessionEnd(actionsSent));
    client.QueueBytes(wire::BuildLeave(kLeaveReason));
    phase = Phase::kLeaving;
    leftAtMs = nowMs;
}

// The same closed connection means success after our leave, a rejection if the proxy's chat
// announced one, and a failure otherwise. While leaving, the wait runs from the leave and silence
// no longer matters; before that, silence from the host is what gives up the session.
void CGameSim::CheckConnection(uint32_t nowMs) {
    if (client.HasError() || !client.IsConnected()) {
        const std::string how =
            client.HasError() ? "failed (" + client.GetErrorName() + ")" : "closed by the host";
        if (phase == Phase::kLeaving) {
            Finish(SessionOutcome::kComplete, "connection " + how + " after our leave");
        } else if (rejectionSeen) {
            Finish(SessionOutcome::kRejected, "connection " + how + " after the rejection");
        } else {
            Finish(SessionOutcome::kFailed, "connection " + how);
        }
    } else if (phase == Phase::kLeaving) {
        if (nowMs - leftAtMs >= options.leaveWaitMs) {
            Finish(SessionOutcome::kFailed, "the host kept the connection open " +
                                                SecondsText(options.leaveWaitMs) +
                                                " s after our leave");
        }
    } else if (nowMs - lastHeardMs >= options.giveUpMs) {
        Finish(SessionOutcome::kFailed,
               "nothing from the host for " + SecondsText(options.giveUpMs) + " s");
    }
}

// Once the phase is done, Update does nothing more, so a later event cannot replace this outcome.
void CGameSim::Finish(SessionOutcome result, const std::string& why) {
    phase = Phase::kDone;
    outcome = result;
    log.Line(std::string("session ") + OutcomeName(result) + ": " + why);
    client.Disconnect();
}
