// The simulated network's decisions for one run, drawn from the run's seed:
// each run picks which kinds of trouble its network makes (short sends,
// reads cut into chunks, bytes held back some steps, bytes of a closed link
// arriving late), then each send, read and connect draws its own; bytes are
// held and sends cut short only on the host bot's link, never between the
// game and the proxy on their one machine. Connects
// to the host bot's resume port meet the outcome the world's plan sets.
#pragma once

#include <cstdint>

#include "FaultAdapter.h"
#include "SimRandom.h"
#include "platform/SimNetwork.h"

class SeededNetworkPolicy : public platform::sim::Policy {
public:
    // The most steps bytes can be held: a hold, then as late bytes of a
    // closed link as long again.
    static constexpr int kLongestHoldSteps = 6;

    void Start(uint64_t seed);
    void SetSettling(bool on) { settling = on; }
    bool KeepsLastWords() const { return !shortSends && !heldBytes && !lateBytes; }
    void SetResumeOutcome(const platform::sim::Endpoint& endpoint, ConnectOutcome outcome);
    // The next connect to endpoint, and only that one, meets outcome.
    void SetFirstConnectOutcome(const platform::sim::Endpoint& endpoint, ConnectOutcome outcome);

    platform::sim::ConnectDecision OnConnect(const platform::sim::Link& link) override;
    std::size_t SendSize(const platform::sim::Link& link, std::size_t offered) override;
    uint32_t DeliverySteps(const platform::sim::Link& link, std::size_t size) override;
    std::size_t ReadSize(const platform::sim::Link& link, std::size_t available) override;
    platform::sim::LateBytes OnCloseInFlight(const platform::sim::Link& link, bool abortive,
                                             std::size_t bytes) override;

private:
    SimRandom random{0};
    bool shortSends = false;
    bool chunkedReads = false;
    bool heldBytes = false;
    bool lateBytes = false;
    bool settling = false;
    platform::sim::Endpoint resume{0, 0};
    ConnectOutcome resumeOutcome = ConnectOutcome::kAccept;
    // Whether this run's refusals come in the connect call itself.
    bool refusesAtOnce = false;
    platform::sim::Endpoint first{0, 0};
    ConnectOutcome firstOutcome = ConnectOutcome::kAccept;
};
