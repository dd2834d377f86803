// The link's states as a table: where each may move, and which of the host
// bot's reconnect messages it takes. Every change of state is checked against
// it, so a move nobody declared stops a developer's build at once instead of
// sending the host bot a replay it did not ask for.
#include "core/CGameRelay.h"

#include "core/RelayCheck.h"

namespace {

using LinkState = CGameRelay::LinkState;
using HostBotMessage = CGameRelay::HostBotMessage;

constexpr unsigned Bit(LinkState state) {
    return 1u << static_cast<unsigned>(state);
}

constexpr unsigned Bit(HostBotMessage message) {
    return 1u << static_cast<unsigned>(message);
}

struct StateRules {
    LinkState state;
    // The states this one may move to.
    unsigned next;
    // The reconnect messages it takes; any other is ignored.
    unsigned takes;
};

// A link without a connection receives nothing; the rows say so all the
// same, so that a message reaching such a state is ignored, not acted on.
constexpr StateRules kRules[] = {
    {LinkState::kConnecting, Bit(LinkState::kRelaying), 0},
    // Without protection the first handshake answer is taken (if in time);
    // with the first time slot after it the link is armed.
    {LinkState::kRelaying, Bit(LinkState::kRelaying) | Bit(LinkState::kArmed),
     Bit(HostBotMessage::kHandshakeAnswer) | Bit(HostBotMessage::kAcknowledgement) |
         Bit(HostBotMessage::kAlert) | Bit(HostBotMessage::kReject)},
    // A second handshake answer could change the key a resume must carry.
    {LinkState::kArmed, Bit(LinkState::kArmed) | Bit(LinkState::kReconnecting),
     Bit(HostBotMessage::kAcknowledgement) | Bit(HostBotMessage::kAlert) |
         Bit(HostBotMessage::kReject)},
    {LinkState::kReconnecting, Bit(LinkState::kResuming) | Bit(LinkState::kWaitingToRetry), 0},
    // Only here does a resume answer replay: anywhere else it would send the
    // host bot packets it already has.
    {LinkState::kResuming, Bit(LinkState::kArmed) | Bit(LinkState::kWaitingToRetry),
     Bit(HostBotMessage::kResumeAnswer) | Bit(HostBotMessage::kAcknowledgement) |
         Bit(HostBotMessage::kAlert) | Bit(HostBotMessage::kReject)},
    {LinkState::kWaitingToRetry, Bit(LinkState::kReconnecting), 0},
};

const StateRules& RulesOf(LinkState state) {
    return kRules[static_cast<unsigned>(state)];
}

}  // namespace

static_assert(sizeof(kRules) / sizeof(kRules[0]) ==
                  static_cast<unsigned>(LinkState::kWaitingToRetry) + 1,
              "every state has its row");

bool CGameRelay::Takes(HostBotMessage message) const {
    return (RulesOf(linkState).takes & Bit(message)) != 0;
}

void CGameRelay::EnterState(LinkState next) {
    if (!RELAY_CHECK((RulesOf(linkState).next & Bit(next)) != 0, "a move of the link's state")) {
        return;
    }
    linkState = next;
}
