// The judge of a simulated run: it is told what each peer sent and received
// and what the relay logged, reads the relay's read-only views, and keeps the
// first broken invariant. It cuts and reads packets with the reference wire
// only, never with the proxy's own framer or ids.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim-common/CSequenceTracker.h"
#include "util/ByteArray.h"

class CGameRelay;

struct Violation {
    std::string invariant;
    std::string detail;
};

class RelayOracle {
public:
    RelayOracle(uint8_t playerId, uint32_t resumeKey, uint8_t emptySlotLimit);

    bool Failed() const { return failed; }
    const Violation& First() const { return first; }
    void Fail(const std::string& invariant, const std::string& detail);

    // The host bot's side.
    void OnBotGamePacket(const ByteArray& packet);
    // The host bot's handshake answer, which tells the relay the number of
    // empty slots, went out; time slots sent before it get none.
    void OnHandshakeAnswerSent() { handshakeAnswerSent = true; }
    // The game has had a time slot sent after the handshake answer: the
    // relay had both when it forwarded it, so its protection is armed.
    bool GameHadArmedSlot() const { return slotsAtGame > slotsBeforeAnswer && handshakeAnswerSent; }
    void OnBotConfirmed(uint32_t count);
    // `link` numbers the host bot's connections in the order accepted.
    void OnProxyAck(uint32_t count, uint32_t link);
    void OnResumeOpening(const ByteArray& packet, uint32_t link);
    void OnGamePacketBeforeResumeAnswer();
    void OnBadFrameAtBot();
    void CheckBotActions(const CSequenceTracker& actions);

    // The game's side.
    // The host bot's packets the relay has counted: only those can have
    // reached the game, so a packet of the proxy's own making that equals
    // the next one still on its way (the lag screens' end) is the proxy's.
    void OnRelayReceived(uint32_t count) {
        relayReceivedBefore = relayReceived;
        relayReceived = count;
    }
    // wrapAhead: the packets after this one in what the game read in this
    // step are further ends of lag, then one empty time slot and a start of
    // lag: the shape of the relay's own lag screen around an empty slot.
    void OnGamePacket(const ByteArray& packet, bool wrapAhead = false);
    void OnBadFrameAtGame(const std::string& stream);

    // One line of the relay's log, at the simulated time of its step.
    void OnLogLine(uint64_t nowMs, const std::string& message);
    // The relay has concluded that the host bot offers no reconnect: it
    // keeps nothing for a replay from now on.
    void OnNoReconnect() { keepsNothing = true; }
    // The game's packets replayed by the resume just logged.
    void OnReplayed(uint32_t packets) { replayed += packets; }
    // The line a relay that ends owes the log when its game had started:
    // its breaks, resumes, longest outage and packets replayed.
    std::string SummaryDue(uint64_t nowMs) const;
    uint32_t SummaryLines() const { return summaryLines; }
    const std::string& LastSummary() const { return lastSummary; }
    // After every step, with the relay of the moment (or null).
    void AfterStep(uint64_t nowMs, const CGameRelay* relay, uint32_t gamePacketsSent);

    std::size_t Expected() const { return expected.size(); }
    std::size_t Delivered() const { return matched; }
    uint32_t Confirmed() const { return confirmed; }
    uint32_t ResumesLogged() const { return resumesLogged; }
    uint32_t BreaksLogged() const { return breaksLogged; }
    bool RejectLogged() const { return rejectLogged; }
    // "Rejected by remote server: ..." lines for a reason: 1 invalid data,
    // 2 player not found.
    uint32_t RejectLines(uint32_t reason) const {
        return reason == 1 ? invalidDataLines : reason == 2 ? unknownPlayerLines : 0;
    }
    // The player was told that the host bot refused the reconnect.
    uint32_t RejectedChats() const { return rejectedChats; }
    bool BadFrameFromBotLogged() const { return badFrameFromBotLogged; }
    uint32_t AlertsLogged() const { return alertsLogged; }
    // The game was told of a resume this many times.
    uint32_t ResumedChats() const { return resumedChats; }
    bool OutOfTimeSeen() const { return outOfTimeChats > 0; }
    // A reconnect attempt has started and no resume has been answered since.
    bool AttemptOpen() const { return attemptsLogged > 0 && !resumedSinceAttempt; }

    // Each break, resume and running out of time that the relay logs and
    // lives on after is told to the player too, by the next step at the
    // latest; nothing is told that was not logged. gameReads: the game has
    // read all along since the last call.
    void CheckTold(bool relayAlive, bool gameReads);

    // The simulated time of the step under way.
    void At(uint64_t nowMs_) { nowMs = nowMs_; }
    // The relay's link carries the game, by its log; when it last broke (0
    // while it carries the game or never did).
    bool LinkLive() const { return linkLive; }
    uint64_t BrokenSinceMs() const { return brokenSinceMs; }
    uint64_t LiveSinceMs() const { return liveSinceMs; }
    // Breaks of a link the relay logged, by silence and otherwise.
    uint32_t SilenceBreaks() const { return silenceBreaks; }
    // When the game last got a time slot, real or empty, or the chat line
    // that the time has run out: the relay's outage timer runs from there.
    uint64_t OutageMarkMs() const { return outageMarkMs; }
    bool GameHadSlot() const { return slotsAtGame > 0; }

private:
    void CheckLagScreens(const ByteArray& packet, bool fromBot);
    // The players under the host bot's lag screens, as its lag packets that
    // can be read say.
    void FollowLagPacket(const ByteArray& packet);
    void CheckAttemptChat(const std::string& text);
    void CheckChatForm(const ByteArray& packet, const std::string& text);
    void CheckOutageMark(const char* what);

    uint64_t nowMs = 0;
    uint8_t playerId;
    uint32_t resumeKey;
    uint8_t emptySlotLimit;
    // Empty time slots the game got since the last real one.
    uint32_t emptiesSinceSlot = 0;
    bool handshakeAnswerSent = false;
    uint32_t slotsBeforeAnswer = 0;
    uint32_t slotsAtGame = 0;
    bool failed = false;
    Violation first;

    // Every W3GS packet the host bot made, in order, and how many of them
    // reached the game so far.
    std::vector<ByteArray> expected;
    std::size_t matched = 0;
    uint32_t relayReceived = 0;
    // The same count a step earlier: the host bot's packets beyond it the
    // relay read in this step, after its outage timer had run.
    uint32_t relayReceivedBefore = 0;
    // The highest count the host bot confirmed to the proxy, and the highest
    // count the proxy confirmed to the host bot.
    uint32_t confirmed = 0;
    // The highest count the proxy has claimed, over all connections, and on
    // each: bytes of an old connection may arrive after a newer one's, so
    // acknowledgements go forward per connection.
    uint32_t proxyFloor = 0;
    std::map<uint32_t, uint32_t> linkFloors;

    uint32_t attemptsLogged = 0;
    uint32_t attemptsThisStep = 0;
    uint64_t lastAttemptMs = 0;
    // When the relay was first seen waiting to retry; 0 while it is not.
    uint64_t waitingSinceMs = 0;
    bool resumedSinceAttempt = true;
    uint32_t resumesLogged = 0;
    uint32_t breaksLogged = 0;
    // Every disconnect line, failed attempts' too.
    uint32_t disconnectsLogged = 0;
    // The host-bot link carries the game: connected, or resumed since the
    // last break.
    bool linkLive = false;
    uint64_t brokenSinceMs = 0;
    uint64_t liveSinceMs = 0;
    uint32_t silenceBreaks = 0;
    uint64_t longestOutageMs = 0;
    uint32_t replayed = 0;
    uint32_t summaryLines = 0;
    std::string lastSummary;
    uint32_t handshakeLines = 0;
    // Per kind (a socket error, a time-out, an orderly end, a resume, the
    // time run out): lines logged, chat lines told, and lines that owe
    // their chat line by now.
    struct Told {
        uint32_t lines = 0;
        uint32_t chats = 0;
        uint32_t owed = 0;
    };
    Told told[5];
    bool keepsNothing = false;
    uint64_t outageMarkMs = 0;
    // Lag screens: whether the host bot's own is showing, and what the
    // proxy's own around an empty time slot must look like.
    std::vector<uint8_t> laggers;
    bool lastWasProxyStop = false;
    // Empty time slots under the host bot's lag screen without the proxy's
    // around them: the top-up before a time slot that the host bot sent
    // under its own lag screen, so a time slot must follow.
    bool topUpOpen = false;
    bool lastWasEmpty = false;
    bool startLagDue = false;
    uint32_t emptiesThisStep = 0;
    bool realSlotThisStep = false;
    // A time-slot extra: the top-up before it is no outage timer's.
    bool extraThisStep = false;
    bool rejectLogged = false;
    uint32_t invalidDataLines = 0;
    uint32_t unknownPlayerLines = 0;
    uint32_t rejectedChats = 0;
    bool badFrameFromBotLogged = false;
    uint32_t alertsLogged = 0;
    uint32_t resumedChats = 0;
    // The host bot's game-started message has reached the game: chat lines
    // are the in-game kind from then on.
    bool gameStartedAtGame = false;

    uint32_t attemptChats = 0;
    uint32_t breakChats = 0;
    uint32_t attemptChatsThisStep = 0;
    uint32_t outOfTimeChats = 0;
};
