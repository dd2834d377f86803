// The simulated network's decisions for one run, drawn from the run's seed:
// each run picks which kinds of trouble its network makes (short sends,
// reads cut into chunks, bytes held back some steps, bytes of a closed link
// arriving late), then each send, read and connect draws its own; bytes are
// held and sends cut short only on the host bot's link, never between the
// game and the proxy on their one machine. Connects
// to the host bot's resume port meet the outcome the world's plan sets.
// In a share of runs the line goes down now and then for seconds: whatever
// crosses it meanwhile (bytes, connects' answers) waits until it is back,
// across breaks, closes and the attempts they start. It also keeps the
// oracle's record of what reached the host bot from a connection the relay
// had given up: bytes that arrive after their sender's orderly close, while
// the relay lived on past it (an aborted connection's bytes never arrive).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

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
    // A small window makes sends short too, once the reader falls behind.
    bool KeepsLastWords() const {
        return !shortSends && !heldBytes && !lateBytes && !lineOutages && windowBytes == 0;
    }
    void SetResumeOutcome(const platform::sim::Endpoint& endpoint, ConnectOutcome outcome);
    const platform::sim::Endpoint& ResumeEndpoint() const { return resume; }
    // The next connect to endpoint, and only that one, meets outcome.
    void SetFirstConnectOutcome(const platform::sim::Endpoint& endpoint, ConnectOutcome outcome);

    platform::sim::ConnectDecision OnConnect(const platform::sim::Link& link) override;
    std::size_t SendSize(const platform::sim::Link& link, std::size_t offered) override;
    uint32_t DeliverySteps(const platform::sim::Link& link, std::size_t size) override;
    std::size_t ReadSize(const platform::sim::Link& link, std::size_t available) override;
    platform::sim::LateBytes OnCloseInFlight(const platform::sim::Link& link, bool abortive,
                                             std::size_t bytes) override;
    void OnLateBytesRead(const platform::sim::Link& link, std::size_t bytes) override;
    // The host bot's side of its link holds this many bytes; 0: the default.
    void SetWindowBytes(uint32_t bytes) { windowBytes = bytes; }
    std::size_t WindowBytes(const platform::sim::Link& link) override;

    // Once per world step: the line may go down or come back. True when it
    // has just come back, so that what it held must be released.
    bool TickLine();
    bool LineDown() const { return lineDown; }
    void SetLineMayFail(bool may) { lineMayFail = may; }
    // After the host's update: whether the relay lived through it. Its
    // orderly closes in that update were connections it gave up, unless it
    // ended there (its last words may arrive after the close).
    void RelaySeen(bool alive);
    // What of a given-up connection reached the host bot, empty when nothing.
    const std::string& LateDelivery() const { return lateDelivery; }

private:
    SimRandom random{0};
    bool shortSends = false;
    bool chunkedReads = false;
    bool heldBytes = false;
    bool lateBytes = false;
    bool settling = false;
    bool lineOutages = false;
    bool lineMayFail = false;
    bool lineDown = false;
    uint32_t lineStepsLeft = 0;
    uint32_t windowBytes = 0;
    // The relay's ends of connections it closed in order: in this update,
    // and earlier ones it lived past (address, port).
    std::vector<std::pair<uint32_t, uint16_t>> closedThisUpdate;
    std::set<std::pair<uint32_t, uint16_t>> givenUp;
    std::string lateDelivery;
    platform::sim::Endpoint resume{0, 0};
    ConnectOutcome resumeOutcome = ConnectOutcome::kAccept;
    // Whether this run's refusals come in the connect call itself.
    bool refusesAtOnce = false;
    platform::sim::Endpoint first{0, 0};
    ConnectOutcome firstOutcome = ConnectOutcome::kAccept;
};
