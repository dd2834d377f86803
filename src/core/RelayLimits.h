// The relay's limits, each with its unit and its reason.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/CGameProto.h"

namespace relaylimits {

// Seconds a connect (first or reconnect) may take before it is given up:
// a refused or unreachable connect is never reported on its own.
constexpr uint32_t kConnectTimeoutSeconds = 10;
// Milliseconds from the start of one reconnect attempt to the next, however
// the first ended: a host bot that drops every attempt is neither hammered
// nor the player's chat flooded. Milliseconds, so that it is ten whole
// seconds and not ten ticks of the seconds clock.
constexpr uint32_t kAttemptIntervalMs = 10000;
// Milliseconds between fresh connects within one attempt while none of its
// connects has completed: the system resends an unanswered connect on its own
// slow schedule (Linux after 1, 2, 4 s; Windows after about 3, then 6 s), so a
// line that comes back between two resends would be noticed seconds late.
constexpr uint32_t kFreshConnectIntervalMs = 1000;
// Connects of one attempt pending at once; a fresh one beyond it closes the
// oldest. At one a second the oldest lives three seconds, so a line with a
// round-trip time of 2.5 s still connects.
constexpr std::size_t kMaxPendingConnects = 3;
// Seconds without a byte from an armed host bot after which the link counts
// as broken: more than the 10 s between the host bot's acknowledgements, so
// a quiet but healthy link is not taken for a broken one.
constexpr uint32_t kSilenceTimeoutSeconds = 15;
// Seconds between our acknowledgements, so the host bot can trim what it
// keeps for a replay.
constexpr uint32_t kAckIntervalSeconds = 10;
// Seconds without a real time slot after which the game gets an empty one:
// each empty slot keeps it waiting one more minute, so it is also the
// minute of the protection window.
constexpr uint32_t kOutageTimerSeconds = 60;
// Resumes per relay; a break after the last one ends the relay, so a host
// bot that keeps dropping a resumed link does not keep the game for ever.
constexpr uint32_t kMaxResumes = 5;
// Milliseconds written as each lagging player's lag time in the lag-screen
// messages around an empty time slot: one outage-timer minute.
constexpr uint32_t kLagScreenMs = 60000;
// Bytes of a chat line the game takes, in the lobby (all that the message
// carries) and in the game; longer lines are cut.
constexpr std::size_t kLobbyChatLimit = CGameProto::kMaxChatBytes;
constexpr std::size_t kGameChatLimit = 127;
// Milliseconds after the join is accepted by which a host bot that offers a
// reconnect has answered the handshake: it answers the request at once, so
// this covers a slow line's resends many times over, while a game in its
// lobby sends few packets to keep until then.
constexpr uint32_t kHandshakeAnswerWaitMs = 30000;
// Milliseconds between two debug lines about host-bot messages the link's
// state does not take: a host bot that repeats one fills no log.
constexpr uint32_t kIgnoredNoteIntervalMs = 10000;

}  // namespace relaylimits
