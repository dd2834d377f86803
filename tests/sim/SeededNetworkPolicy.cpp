#include "SeededNetworkPolicy.h"

namespace {

// Held bytes wait at most this many steps: long enough to reorder a step's
// events across links, short enough that a settling world sees them.
constexpr uint32_t kMostHeldSteps = 3;

// The game and the proxy share a machine and one address; only the link to
// the host bot crosses a network that holds bytes back, answers late or
// takes part of a send (the game's side reads all it is sent at once).
bool CrossesTheNetwork(const platform::sim::Link& link) {
    return link.from.address != link.to.address;
}

platform::sim::ConnectOutcome ToNetwork(ConnectOutcome outcome) {
    switch (outcome) {
        case ConnectOutcome::kRefuse:
            return platform::sim::ConnectOutcome::kRefuse;
        case ConnectOutcome::kNeverComplete:
            return platform::sim::ConnectOutcome::kNeverComplete;
        case ConnectOutcome::kResetAfterAccept:
            return platform::sim::ConnectOutcome::kAcceptThenReset;
        case ConnectOutcome::kRefuseAtOnce:
            return platform::sim::ConnectOutcome::kRefuseAtOnce;
        case ConnectOutcome::kAccept:
            break;
    }
    return platform::sim::ConnectOutcome::kAccept;
}

}  // namespace

void SeededNetworkPolicy::Start(uint64_t seed) {
    // Its own stream, apart from the world's draws from the same seed.
    random = SimRandom(seed ^ 0x6E6574776F726B21ull);
    // One run in four has a network that does none of it.
    shortSends = random.Chance(50);
    chunkedReads = random.Chance(50);
    heldBytes = random.Chance(50);
    lateBytes = random.Chance(50);
    if (random.Chance(25)) {
        shortSends = chunkedReads = heldBytes = lateBytes = false;
    }
    settling = false;
    resume = platform::sim::Endpoint{0, 0};
    resumeOutcome = ConnectOutcome::kAccept;
    // From a stream apart, so that the draws of every call stay as they were.
    refusesAtOnce = SimRandom(seed ^ 0x72656675736521ull).Chance(40);
    first = platform::sim::Endpoint{0, 0};
    firstOutcome = ConnectOutcome::kAccept;
}

void SeededNetworkPolicy::SetFirstConnectOutcome(const platform::sim::Endpoint& endpoint,
                                                 ConnectOutcome outcome) {
    first = endpoint;
    firstOutcome = outcome;
}

void SeededNetworkPolicy::SetResumeOutcome(const platform::sim::Endpoint& endpoint,
                                           ConnectOutcome outcome) {
    resume = endpoint;
    resumeOutcome = outcome;
}

platform::sim::ConnectDecision SeededNetworkPolicy::OnConnect(const platform::sim::Link& link) {
    platform::sim::ConnectDecision decision;
    if (link.to.address == resume.address && link.to.port == resume.port) {
        decision.outcome = ToNetwork(resumeOutcome);
        if (decision.outcome == platform::sim::ConnectOutcome::kRefuse && refusesAtOnce) {
            decision.outcome = platform::sim::ConnectOutcome::kRefuseAtOnce;
        }
    }
    if (link.to.address == first.address && link.to.port == first.port) {
        decision.outcome = ToNetwork(firstOutcome);
        first = platform::sim::Endpoint{0, 0};
    }
    if (heldBytes && !settling && CrossesTheNetwork(link)) {
        decision.steps = random.Between(0, kMostHeldSteps);
    }
    return decision;
}

std::size_t SeededNetworkPolicy::SendSize(const platform::sim::Link& link, std::size_t offered) {
    if (!shortSends || settling || !CrossesTheNetwork(link) || offered < 2 || !random.Chance(30)) {
        return offered;
    }
    return random.Between(1, static_cast<uint32_t>(offered - 1));
}

uint32_t SeededNetworkPolicy::DeliverySteps(const platform::sim::Link& link, std::size_t) {
    if (!heldBytes || settling || !CrossesTheNetwork(link) || !random.Chance(25)) {
        return 0;
    }
    return random.Between(1, kMostHeldSteps);
}

std::size_t SeededNetworkPolicy::ReadSize(const platform::sim::Link&, std::size_t available) {
    if (!chunkedReads || settling || available < 2 || !random.Chance(40)) {
        return available;
    }
    return random.Between(1, static_cast<uint32_t>(available - 1));
}

platform::sim::LateBytes SeededNetworkPolicy::OnCloseInFlight(const platform::sim::Link& link,
                                                              bool abortive, std::size_t bytes) {
    if (!lateBytes) {
        return Policy::OnCloseInFlight(link, abortive, bytes);
    }
    platform::sim::LateBytes late;
    // After a reset they may still come first, as a segment already on the
    // wire does; after a FIN they may come later than they were due.
    late.deliver = !abortive || random.Chance(50);
    late.extraSteps = settling || !CrossesTheNetwork(link) ? 0 : random.Between(0, kMostHeldSteps);
    return late;
}
