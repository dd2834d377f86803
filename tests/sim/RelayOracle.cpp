#include "RelayOracle.h"

#include <algorithm>
#include <cstdlib>

#include "core/CGameRelay.h"
#include "sim-common/GameMessages.h"
#include "sim-common/ReconnectMessages.h"
#include "sim-common/ReferenceWire.h"

namespace {

// The relay's limits as this oracle knows them, written out anew.
constexpr uint32_t kResumeLimit = 5;
constexpr uint64_t kAttemptSpacingMs = 10000;
// The longest step the world takes: an attempt falls due within one.
constexpr uint64_t kLongestStepMs = 3000;
constexpr uint64_t kOutageMinuteMs = 60000;
// The relay's seconds clock: a whole-second difference of N may be N-1 s
// and a little more of real time.
constexpr uint64_t kSecondsClockMs = 1000;
// Sends to the game cut short may hold a packet for a few steps.
constexpr uint64_t kGameSendLagMs = 2 * kLongestStepMs;
// The kinds of news the player is told, as RelayOracle::Told counts them.
constexpr int kToldSocketError = 0;
constexpr int kToldTimeout = 1;
constexpr int kToldClosed = 2;
constexpr int kToldResume = 3;
constexpr int kToldOutOfTime = 4;
// The longest chat line a running game shows.
constexpr std::size_t kInGameChatLimit = 127;

std::string Number(uint64_t value) {
    return std::to_string(value);
}

std::string Hex(const ByteArray& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < 24; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
        text += ' ';
    }
    return text + (bytes.size() > 24 ? "..." : "");
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Packets that the proxy makes for the game itself: empty time slots, the lag
// screens around them, and chat from the host.
bool IsProxyOwn(const ByteArray& packet) {
    if (packet.size() < 2 || packet[0] != wire::kGameHeader) {
        return false;
    }
    return wire::IsEmptyTimeSlot(packet) || packet[1] == wire::kChatFromHost ||
           packet[1] == wire::kStartLag || packet[1] == wire::kStopLag;
}

}  // namespace

RelayOracle::RelayOracle(uint8_t playerId_, uint32_t resumeKey_, uint8_t emptySlotLimit_)
    : playerId(playerId_), resumeKey(resumeKey_), emptySlotLimit(emptySlotLimit_) {}

void RelayOracle::Fail(const std::string& invariant, const std::string& detail) {
    if (!failed) {
        failed = true;
        first = {invariant, detail};
    }
}

void RelayOracle::OnBotConfirmed(uint32_t count) {
    if (count > confirmed) {
        confirmed = count;
    }
}

void RelayOracle::OnProxyAck(uint32_t count, uint32_t link) {
    uint32_t& floor = linkFloors[link];
    if (count < floor) {
        Fail("ack-backwards", "acknowledged " + Number(count) + " after " + Number(floor));
    }
    if (count > expected.size()) {
        Fail("ack-beyond-sent",
             "acknowledged " + Number(count) + " of " + Number(expected.size()) + " packets sent");
    }
    floor = std::max(floor, count);
    proxyFloor = std::max(proxyFloor, count);
}

void RelayOracle::OnResumeOpening(const ByteArray& packet, uint32_t link) {
    wire::ResumeRequest request;
    if (packet.size() < 2 || packet[0] != wire::kReconnectHeader || packet[1] != wire::kResume ||
        !wire::ReadResumeRequest(packet, &request)) {
        Fail("resume-opening", "resume connection opened with " + Hex(packet));
        return;
    }
    if (request.playerId != playerId || request.resumeKey != resumeKey) {
        Fail("resume-credentials", "player " + Number(request.playerId) + " key " +
                                       Number(request.resumeKey) + ", expected player " +
                                       Number(playerId) + " key " + Number(resumeKey));
    }
    if (request.receivedCount < proxyFloor || request.receivedCount > expected.size()) {
        Fail("resume-count", "count " + Number(request.receivedCount) + " outside " +
                                 Number(proxyFloor) + ".." + Number(expected.size()));
    }
    proxyFloor = std::max(proxyFloor, request.receivedCount);
    linkFloors[link] = std::max(linkFloors[link], request.receivedCount);
}

void RelayOracle::OnGamePacketBeforeResumeAnswer() {
    Fail("replay-before-answer", "a game packet followed the resume request before the answer");
}

void RelayOracle::OnBadFrameAtBot() {
    Fail("bad-frame-at-bot", "the host bot received bytes that are no packet");
}

void RelayOracle::CheckBotActions(const CSequenceTracker& actions) {
    if (actions.Duplicated() != 0 || actions.Reordered() != 0 || actions.Lost() != 0) {
        Fail("game-to-bot-exactly-once", "duplicated " + Number(actions.Duplicated()) +
                                             ", reordered " + Number(actions.Reordered()) +
                                             ", missing " + Number(actions.Lost()) + ", highest " +
                                             Number(actions.Highest()));
    }
}

void RelayOracle::OnBotGamePacket(const ByteArray& packet) {
    uint32_t number = 0;
    if (!handshakeAnswerSent && wire::ReadTimeSlotNumber(packet, &number)) {
        ++slotsBeforeAnswer;
    }
    expected.push_back(packet);
}

void RelayOracle::CheckOutageMark(const char* what) {
    // The outage timer fires a minute after the last time slot, not before.
    if (outageMarkMs != 0 &&
        nowMs + kSecondsClockMs + kGameSendLagMs < outageMarkMs + kOutageMinuteMs) {
        Fail("outage-timer-early", std::string(what) + " " + Number(nowMs - outageMarkMs) +
                                       " ms after the last time slot");
    }
    outageMarkMs = nowMs;
}

void RelayOracle::FollowLagPacket(const ByteArray& packet) {
    // A start of lag: a count, then five bytes per player; an end: one
    // player. Packets of any other size change nothing.
    if (packet[1] == wire::kStartLag && packet.size() >= 5 &&
        packet.size() == 5u + 5u * packet[4]) {
        for (std::size_t i = 0; i < packet[4]; ++i) {
            const uint8_t id = packet[5 + 5 * i];
            if (std::find(laggers.begin(), laggers.end(), id) == laggers.end()) {
                laggers.push_back(id);
            }
        }
    } else if (packet[1] == wire::kStopLag && packet.size() == 9) {
        laggers.erase(std::remove(laggers.begin(), laggers.end(), packet[4]), laggers.end());
    }
}

void RelayOracle::CheckLagScreens(const ByteArray& packet, bool fromBot) {
    // The proxy's own lag screens wrap each empty time slot it makes while
    // the host bot's are showing: they end before it and start again after,
    // unless more players lag than a start of lag can name.
    const bool empty = wire::IsEmptyTimeSlot(packet);
    const bool start = packet.size() >= 2 && packet[1] == wire::kStartLag;
    const bool stop = packet.size() >= 2 && packet[1] == wire::kStopLag;
    uint32_t number = 0;
    const bool botSlot = fromBot && (wire::ReadTimeSlotNumber(packet, &number) ||
                                     (packet.size() >= 2 && packet[1] == wire::kTimeSlotExtra));
    if (fromBot && (start || stop)) {
        FollowLagPacket(packet);
    }
    const bool botLagShowing = !laggers.empty();
    if (startLagDue && !(start && !fromBot)) {
        Fail("lag-screen", "no lag screen after an empty time slot while the host bot's showed");
    } else if (!fromBot && start && !lastWasEmpty) {
        Fail("lag-screen", "a lag screen of the proxy's not after an empty time slot");
    } else if (topUpOpen && !empty && !botSlot) {
        Fail("lag-screen",
             "an empty time slot while the host bot's lag screen showed, neither ended nor "
             "before a time slot");
    }
    const bool bare = empty && botLagShowing && !lastWasProxyStop;
    topUpOpen = bare || (topUpOpen && empty);
    startLagDue = empty && botLagShowing && !bare && laggers.size() <= 255;
    lastWasEmpty = empty;
    lastWasProxyStop = stop && !fromBot;
}

void RelayOracle::CheckChatForm(const ByteArray& packet, const std::string& text) {
    // From the player to the player alone: in the lobby a line of its own
    // kind, in a running game the in-game kind with its four flag bytes, at
    // most 127 characters.
    const bool inGame = gameStartedAtGame;
    const ByteArray due = wire::BuildChatFromHost(
        playerId, ByteArray{playerId}, inGame ? wire::kChatFlagInGame : wire::kChatFlagLobby,
        inGame ? ByteArray{0, 0, 0, 0} : ByteArray(), text);
    if (packet != due || (inGame && text.size() > kInGameChatLimit)) {
        Fail("chat-form", std::string(inGame ? "in game" : "in the lobby") + ", \"" + text +
                              "\" as " + Hex(packet));
    }
}

void RelayOracle::CheckAttemptChat(const std::string& text) {
    // "(N seconds remain)": the minutes of empty time slots left and what is
    // left of the current one.
    const std::size_t open = text.find('(');
    const uint32_t said =
        open == std::string::npos ? 0 : static_cast<uint32_t>(std::atoi(text.c_str() + open + 1));
    if (outageMarkMs == 0) {
        return;
    }
    const uint32_t slotsLeft =
        emptiesSinceSlot > emptySlotLimit ? 0 : emptySlotLimit - emptiesSinceSlot;
    const int64_t windowMs = int64_t{slotsLeft + 1} * int64_t{kOutageMinuteMs};
    // An empty time slot of this step restarted the timer.
    const uint64_t markMs =
        emptiesThisStep > 0 && !realSlotThisStep && !extraThisStep ? nowMs : outageMarkMs;
    const int64_t elapsedMs = static_cast<int64_t>(nowMs - markMs);
    const int64_t expected = std::max<int64_t>(0, (windowMs - elapsedMs) / 1000);
    const int64_t slack = (kSecondsClockMs + kGameSendLagMs) / 1000 + 1;
    if (static_cast<int64_t>(said) > expected + slack ||
        static_cast<int64_t>(said) + slack < expected) {
        Fail("attempt-chat-seconds",
             "\"" + text + "\" where about " + Number(expected) + " seconds remain");
    }
}

void RelayOracle::OnGamePacket(const ByteArray& packet, bool wrapAhead) {
    uint32_t number = 0;
    // An end of lag that the relay read from the host bot in this step comes
    // after anything its outage timer made in the step: one that opens the
    // shape of the relay's own lag screen is the relay's, however like the
    // host bot's next packet it is.
    const bool relaysOwnWrap = wrapAhead && packet.size() >= 2 && packet[1] == wire::kStopLag &&
                               matched >= relayReceivedBefore;
    const bool fromBot = !relaysOwnWrap && matched < expected.size() && matched < relayReceived &&
                         packet == expected[matched];
    CheckLagScreens(packet, fromBot);
    if (wire::IsEmptyTimeSlot(packet)) {
        ++emptiesSinceSlot;
        ++emptiesThisStep;
    } else if (wire::ReadTimeSlotNumber(packet, &number)) {
        outageMarkMs = nowMs;
        realSlotThisStep = true;
        // Ahead of each real time slot the game gets exactly the agreed
        // number of empty ones: those of the outage minutes and the rest now.
        // Slots the host bot sent before its handshake answer get none: a
        // short send of the handshake request can put them first.
        const uint32_t agreed = slotsAtGame++ < slotsBeforeAnswer ? 0 : emptySlotLimit;
        if (emptiesSinceSlot != agreed) {
            Fail("empty-slots", Number(emptiesSinceSlot) + " empty time slots before time slot " +
                                    Number(number) + ", limit " + Number(agreed));
        }
        emptiesSinceSlot = 0;
    }
    if (fromBot) {
        if (packet.size() >= 2 && packet[1] == wire::kTimeSlotExtra) {
            extraThisStep = true;
        }
        gameStartedAtGame = gameStartedAtGame || packet[1] == wire::kGameStarted;
        ++matched;
        return;
    }
    if (!IsProxyOwn(packet)) {
        Fail("bot-to-game-exactly-once", "packet " + Hex(packet) + " where number " +
                                             Number(matched + 1) + " of " +
                                             Number(expected.size()) + " was due");
        return;
    }
    std::string text;
    if (packet[1] == wire::kChatFromHost) {
        if (!wire::ReadChatText(packet, &text)) {
            Fail("chat-form", "a chat packet no game reads: " + Hex(packet));
            return;
        }
        CheckChatForm(packet, text);
        if (StartsWith(text, "Attempting to reconnect... (")) {
            CheckAttemptChat(text);
            ++attemptChats;
            ++attemptChatsThisStep;
        } else if (text == "Reconnected to the game!") {
            ++resumedChats;
            ++told[kToldResume].chats;
        } else if (text == "Reconnection rejected by server!") {
            ++rejectedChats;
        } else if (StartsWith(text, "You have been ")) {
            ++breakChats;
            if (text == "You have been disconnected from the server due to a socket error.") {
                ++told[kToldSocketError].chats;
            } else if (text == "You have been timed out from the server.") {
                ++told[kToldTimeout].chats;
            } else if (text == "You have been disconnected from the server.") {
                ++told[kToldClosed].chats;
            } else {
                Fail("break-chat", "\"" + text + "\"");
            }
        } else if (StartsWith(text, "Ran out of time to reconnect")) {
            if (emptiesSinceSlot < emptySlotLimit) {
                Fail("out-of-time-early", "after " + Number(emptiesSinceSlot) + " of " +
                                              Number(emptySlotLimit) + " empty time slots");
            }
            CheckOutageMark("the time ran out");
            ++outOfTimeChats;
            if (text != "Ran out of time to reconnect, Warcraft III will disconnect soon.") {
                Fail("out-of-time-chat", "\"" + text + "\"");
            }
            ++told[kToldOutOfTime].chats;
        }
    }
}

void RelayOracle::OnBadFrameAtGame(const std::string& stream) {
    if (!stream.empty() && static_cast<uint8_t>(stream[0]) == wire::kReconnectHeader) {
        Fail("reconnect-byte-at-game", "a reconnect-protocol packet reached the game");
    } else {
        Fail("bad-frame-at-game", "the game received bytes that are no packet");
    }
}

void RelayOracle::OnLogLine(uint64_t nowMs, const std::string& message) {
    if (StartsWith(message, "Internal error")) {
        Fail("internal-error", message);
    } else if (message == "Attempting to reconnect") {
        ++attemptsLogged;
        ++attemptsThisStep;
        if (attemptsLogged > 1 && !resumedSinceAttempt &&
            nowMs - lastAttemptMs < kAttemptSpacingMs) {
            Fail("attempt-pacing",
                 "attempt " + Number(nowMs - lastAttemptMs) + " ms after the one before");
        }
        lastAttemptMs = nowMs;
        resumedSinceAttempt = false;
    } else if (message == "Ran out of time to reconnect") {
        ++told[kToldOutOfTime].lines;
    } else if (message == "Reconnected to the game") {
        ++told[kToldResume].lines;
        if (brokenSinceMs != 0) {
            longestOutageMs = std::max(longestOutageMs, nowMs - brokenSinceMs);
        }
        ++resumesLogged;
        resumedSinceAttempt = true;
        linkLive = true;
        liveSinceMs = nowMs;
        brokenSinceMs = 0;
        if (resumesLogged > kResumeLimit) {
            Fail("resume-limit", "resume number " + Number(resumesLogged));
        }
    } else if (message == "Connected to remote server") {
        linkLive = true;
        liveSinceMs = nowMs;
    } else if (StartsWith(message, "Disconnected from remote server")) {
        ++disconnectsLogged;
        ++told[message == "Disconnected from remote server due to socket error" ? kToldSocketError
               : message.find("timeout") != std::string::npos                   ? kToldTimeout
                                                                                : kToldClosed]
              .lines;
        // A break of a link that carried the game, not a failed attempt.
        if (linkLive) {
            ++breaksLogged;
            brokenSinceMs = nowMs;
            if (message.find("timeout") != std::string::npos) {
                ++silenceBreaks;
            }
        }
        linkLive = false;
    } else if (StartsWith(message, "Game over:")) {
        ++summaryLines;
        lastSummary = message;
    } else if (StartsWith(message, "Handshake complete")) {
        // The buffer is the minutes the agreed empty time slots buy, and the
        // minute before the first of them.
        const std::string due = "Handshake complete, disconnect protection ready (" +
                                Number((uint64_t{emptySlotLimit} + 1) * 60) + " second buffer)";
        if (message != due || ++handshakeLines > 1) {
            Fail("handshake-line", "\"" + message + "\", line " + Number(handshakeLines));
        }
    } else if (StartsWith(message, "Rejected by remote server")) {
        rejectLogged = true;
        if (message == "Rejected by remote server: invalid data") {
            ++invalidDataLines;
        } else if (message == "Rejected by remote server: player not found in any running games") {
            ++unknownPlayerLines;
        } else {
            Fail("reject-line", "\"" + message + "\"");
        }
    } else if (StartsWith(message, "Received invalid packet from remote server")) {
        badFrameFromBotLogged = true;
    } else if (message == "Window is not active, playing sound") {
        ++alertsLogged;
    }
}

void RelayOracle::CheckTold(bool relayAlive, bool gameReads) {
    static const char* const kKinds[] = {"socket error", "time-out", "orderly end", "resume",
                                         "time run out"};
    for (int kind = 0; kind < 5; ++kind) {
        Told& entry = told[kind];
        if (entry.chats > entry.lines) {
            Fail("told-unlogged", Number(entry.chats) + " chat lines of a " + kKinds[kind] +
                                      " for " + Number(entry.lines) + " logged");
        } else if (gameReads && entry.chats < entry.owed) {
            Fail("logged-untold", Number(entry.lines) + " lines of a " + kKinds[kind] +
                                      " logged, the player told of " + Number(entry.chats));
        }
        if (relayAlive) {
            entry.owed = entry.lines;
        } else if (!gameReads) {
            entry.owed = entry.chats;
        }
    }
}

std::string RelayOracle::SummaryDue(uint64_t nowMs) const {
    if (breaksLogged == 0) {
        return "Game over: no breaks";
    }
    const auto count = [](uint64_t n, const char* one, const char* many) {
        return Number(n) + " " + (n == 1 ? one : many);
    };
    uint64_t longest = longestOutageMs;
    if (!linkLive && brokenSinceMs != 0) {
        longest = std::max(longest, nowMs - brokenSinceMs);
    }
    return "Game over: " + count(breaksLogged, "break", "breaks") + ", " +
           count(resumesLogged, "resume", "resumes") + ", longest outage " +
           Number(longest / 1000) + "." + Number(longest % 1000 / 100) + " s, " +
           count(replayed, "packet", "packets") + " replayed";
}

void RelayOracle::AfterStep(uint64_t nowMs, const CGameRelay* relay, uint32_t gamePacketsSent) {
    if (GameHadArmedSlot() && handshakeLines == 0) {
        Fail("handshake-line", "protection armed, and no line said the handshake was complete");
    }
    if (attemptsThisStep > 1 || attemptChatsThisStep > 1) {
        Fail("one-attempt-per-step", Number(attemptsThisStep) + " attempts logged, " +
                                         Number(attemptChatsThisStep) + " chat lines");
    }
    if (attemptChats > attemptsLogged) {
        Fail("attempt-chat", Number(attemptChats) + " attempt chat lines for " +
                                 Number(attemptsLogged) + " attempts");
    }
    if (breakChats > disconnectsLogged) {
        Fail("break-chat", Number(breakChats) + " break chat lines for " +
                               Number(disconnectsLogged) + " disconnects");
    }
    attemptsThisStep = 0;
    attemptChatsThisStep = 0;
    // Empty time slots in a step without a real one are the outage timer's
    // (the rest of the agreed number comes with the real one): one a minute.
    if (emptiesThisStep > 1 && !realSlotThisStep && !extraThisStep) {
        Fail("outage-timer-early", Number(emptiesThisStep) + " empty time slots in one step");
    } else if (emptiesThisStep == 1 && !realSlotThisStep && !extraThisStep) {
        CheckOutageMark("an empty time slot");
    }
    emptiesThisStep = 0;
    realSlotThisStep = false;
    extraThisStep = false;
    if (relay == nullptr) {
        return;
    }
    const uint32_t local = relay->GetLocalPacketCount();
    const std::size_t resend = relay->GetResendBufferSize();
    if (resend > local) {
        Fail("resend-size", Number(resend) + " kept of " + Number(local) + " packets");
    } else if (local - resend > confirmed && !keepsNothing) {
        Fail("resend-trimmed-beyond-confirmed",
             Number(local - resend) + " dropped, host bot confirmed " + Number(confirmed));
    }
    if (local > gamePacketsSent) {
        Fail("local-count", Number(local) + " counted of " + Number(gamePacketsSent) + " sent");
    }
    if (relay->GetRemotePacketCount() > expected.size()) {
        Fail("remote-count", Number(relay->GetRemotePacketCount()) + " counted of " +
                                 Number(expected.size()) + " sent");
    }
    // A relay waiting to retry starts the next attempt ten seconds after the
    // last one started, or at once when the last one lasted longer.
    if (!relay->IsWaitingToRetry()) {
        waitingSinceMs = 0;
    } else if (waitingSinceMs == 0) {
        waitingSinceMs = nowMs;
    } else {
        const uint64_t dueMs = std::max(lastAttemptMs + kAttemptSpacingMs, waitingSinceMs);
        if (nowMs > dueMs + kLongestStepMs) {
            Fail("attempt-overdue",
                 "no attempt " + Number(nowMs - dueMs) + " ms after one was due");
        }
    }
    // Once the game has every packet the host bot sent, the relay has read
    // them all: its lag screens are the ones they describe.
    const ByteArray& relayLaggers = relay->GetLaggers();
    if (matched == expected.size() &&
        !std::equal(relayLaggers.begin(), relayLaggers.end(), laggers.begin(), laggers.end())) {
        Fail("laggers", Number(relayLaggers.size()) + " players lag by the relay, " +
                            Number(laggers.size()) + " by the host bot's lag packets");
    }
    if (relay->GetResumeCount() > kResumeLimit) {
        Fail("resume-limit", "resume count " + Number(relay->GetResumeCount()));
    }
}
