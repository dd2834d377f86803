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

// The proxy's end of its link to the host bot: 127.0.0.1, the host bot's
// address is another.
bool FromTheRelay(const platform::sim::Link& link) {
    return CrossesTheNetwork(link) && link.from.address == 0x7F000001u;
}

// A line that is down: each step it may go, for this many steps, a few
// seconds to half a minute of the world's time.
constexpr uint32_t kLineDownPercentPerStep = 1;
constexpr uint32_t kShortestLineDownSteps = 5;
constexpr uint32_t kLongestLineDownSteps = 80;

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
    // Drawn apart, so that the runs without it keep their other draws.
    lineOutages = SimRandom(seed ^ 0x6C696E65646F776Eull).Chance(30);
    lineMayFail = false;
    lineDown = false;
    lineStepsLeft = 0;
    closedThisUpdate.clear();
    givenUp.clear();
    lateDelivery.clear();
    settling = false;
    resume = platform::sim::Endpoint{0, 0};
    resumeOutcome = ConnectOutcome::kAccept;
    // From a stream apart, so that the draws of every call stay as they were.
    refusesAtOnce = SimRandom(seed ^ 0x72656675736521ull).Chance(40);
    first = platform::sim::Endpoint{0, 0};
    firstOutcome = ConnectOutcome::kAccept;
    windowBytes = 0;
}

std::size_t SeededNetworkPolicy::WindowBytes(const platform::sim::Link& link) {
    if (windowBytes != 0 && FromTheRelay(link)) {
        return windowBytes;
    }
    return Policy::WindowBytes(link);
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
    if (lineDown && CrossesTheNetwork(link)) {
        decision.steps = platform::sim::kUntilReleased;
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
    if (lineDown && CrossesTheNetwork(link)) {
        return platform::sim::kUntilReleased;
    }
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
    // A reset discards what its sender still holds, since held bytes stand
    // for bytes not yet acknowledged; after a FIN they are still sent, and
    // may come later than they were due.
    platform::sim::LateBytes late = Policy::OnCloseInFlight(link, abortive, bytes);
    if (late.deliver && FromTheRelay(link)) {
        closedThisUpdate.emplace_back(link.from.address, link.from.port);
    }
    if (lateBytes && late.deliver && !settling && CrossesTheNetwork(link)) {
        late.extraSteps = random.Between(0, kMostHeldSteps);
    }
    return late;
}

void SeededNetworkPolicy::OnLateBytesRead(const platform::sim::Link& link, std::size_t bytes) {
    if (lateDelivery.empty() && FromTheRelay(link) &&
        givenUp.count({link.from.address, link.from.port}) != 0) {
        lateDelivery = std::to_string(bytes) + " bytes from port " +
                       std::to_string(link.from.port) +
                       " reached the host bot after the relay had closed that connection";
    }
}

bool SeededNetworkPolicy::TickLine() {
    if (lineDown) {
        if (settling || --lineStepsLeft == 0) {
            lineDown = false;
            return true;
        }
        return false;
    }
    if (lineOutages && lineMayFail && !settling && random.Chance(kLineDownPercentPerStep)) {
        lineDown = true;
        lineStepsLeft = random.Between(kShortestLineDownSteps, kLongestLineDownSteps);
    }
    return false;
}

void SeededNetworkPolicy::RelaySeen(bool alive) {
    if (alive) {
        givenUp.insert(closedThisUpdate.begin(), closedThisUpdate.end());
    }
    closedThisUpdate.clear();
}
