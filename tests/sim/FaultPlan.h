// Everything a simulated run does that is not the relay's own doing: the
// session's settings, the faults with their times, and the seed of the
// step-by-step choices (step lengths, when the game acts, extra
// acknowledgements). Its text form replays the run exactly.
//
// Fault words (times in seconds from the game's start, up to three decimals):
//   T:close  T:rst          the host bot ends the link with a FIN or a reset
//   T:silence:N             the host bot neither sends nor reads for N s
//   T:refuse-resume:N       the resume port is closed for N s
//   T:drop-resume:N:M       resume connections accepted and dropped for N s;
//                           M is close, rst or read (after the request)
//   T:hang-resume:N         resume connections accepted and never answered
//   T:reject                the next resume is refused
//   T:answer-close          the next resume is answered, then the link closes
//                           before the replay
//   T:replay-cut:K          the next resume's replay stops after K packets
//                           and the link closes
//   T:after-resume:N        the link closes N s after the next resume
//   T:lag:N  T:alert        a lag screen for another player; an alert
//   T:game-leave            the game sends its leave message and closes
//   T:game-drop             the game's connection is reset
// The key misbehave=X (absent: 0) makes the host bot misbehave, its misdeeds
// drawn from X alone (SimMisbehaviour).
//   T:stray                 a local connection that no redirect announced
//   T:second-game           a second game announced and connected while a
//                           relay runs
//   T:game-garbage:M        the game sends a frame with a bad header (M is
//                           header) or a length below the header's (length)
//   T:stall-bot:N           the host bot reads nothing of its link for N s,
//                           and goes on sending: with a small window the
//                           relay's sends to it block
// The key no-reconnect=1 makes a host bot that never answers the handshake
// request, 2 one that answers it only after the relay has given up waiting;
// window=N (absent: 0) gives the host bot's link a window of N bytes where
// the network can; lobby-alert=1 makes it call the player in the lobby.
// The redirects around the game's own (keys decoys-before, decoys-after,
// same-end) are announced for sockets that never connect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class PlanFaultKind {
    kClose,
    kReset,
    kSilence,
    kRefuseResume,
    kDropResume,
    kHangResume,
    kReject,
    kAnswerClose,
    kReplayCut,
    kAfterResume,
    kLag,
    kAlert,
    kGameLeave,
    kGameDrop,
    kStray,
    kSecondGame,
    kGameGarbage,
    kStallBot
};

enum class ResumeDropMode { kClose, kReset, kAfterRequest };

struct PlanFault {
    uint32_t atMs = 0;
    PlanFaultKind kind = PlanFaultKind::kClose;
    uint32_t lengthMs = 0;  // silence, refuse, drop, hang, after-resume, lag
    uint32_t count = 0;     // replay-cut; game-garbage: 0 header, 1 length
    ResumeDropMode dropMode = ResumeDropMode::kClose;
};

struct FaultPlan {
    uint64_t stepSeed = 0;
    uint8_t emptySlotLimit = 2;
    uint32_t intervalMs = 250;
    uint32_t lobbyMs = 1000;
    uint32_t ackPeriodMs = 10000;
    bool playWhileAway = true;
    // Seconds the game waits after "Ran out of time" before it gives up.
    uint32_t giveUpSeconds = 5;
    // Simulated milliseconds of faults and play from the game's start.
    uint32_t lengthMs = 120000;
    // Steps of the run before the settling; 0: as many as lengthMs takes.
    uint32_t stepLimit = 0;
    // The relay's millisecond clock at the start; some seeds start it near
    // its 32-bit wrap, which then falls within the run.
    uint32_t clockStartMs = 1000000;
    // Non-zero: the seed of the host bot's misdeeds.
    uint64_t misbehaviourSeed = 0;
    // Redirects announced before and after the game's own, for sockets that
    // never connect; with sameEnd the game's own end is announced first for
    // another host bot, then again for its own.
    uint32_t decoysBefore = 0;
    uint32_t decoysAfter = 0;
    bool sameEnd = false;
    // The game window behind another all run: the relay's alerts sound.
    bool gameInBackground = false;
    // The relay's first connect to the host bot: 0 as the network gives it,
    // 1 never completing, 2 refused in the call itself.
    uint32_t firstConnect = 0;
    // 0: the host bot offers a reconnect; 1: it never answers the handshake
    // request; 2: it answers long after the join.
    uint32_t noReconnect = 0;
    // Bytes the host bot's link holds unread before sends to it block; 0:
    // the network's own.
    uint32_t windowBytes = 0;
    // The host bot calls the player once in the lobby.
    bool lobbyAlert = false;
    std::vector<PlanFault> faults;

    // A plan made from the seed alone.
    static FaultPlan FromSeed(uint64_t seed);
    // Text form: "key=value ..." then the fault words.
    std::string ToText() const;
    static bool Parse(const std::string& text, FaultPlan* plan);
    // Breaks of the host-bot link the plan asks for.
    uint32_t PlannedBreaks() const;
};

std::string DescribePlanFault(const PlanFault& fault);
bool ParsePlanFault(const std::string& text, PlanFault* fault);
