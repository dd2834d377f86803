// What the simulated world asks of the network under it. Over real loopback
// the world stages most faults itself (closes, resets, silence by not
// reading); over the simulated network the network takes them. Each build
// links one adapter: MakeFaultAdapter gives it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Sockets.h"

class SimListener;

// What a connect to the host bot's resume port meets.
enum class ConnectOutcome { kAccept, kRefuse, kNeverComplete, kResetAfterAccept, kRefuseAtOnce };

class FaultAdapter {
public:
    virtual ~FaultAdapter() = default;

    virtual const char* Name() const = 0;
    // Fresh network state for one run; the seed drives the network's own
    // choices (delivery, chunking, short sends) where it makes any.
    virtual void StartRun(uint64_t seed) = 0;
    // Once per world step, after the host's update and before the peers
    // read: a simulated network moves what it holds back by one step.
    virtual void AfterHostUpdate() {}
    // From now on, connects to the resume listener meet outcome. True when
    // the network does it; false when the world must stage it by accepting
    // the connection and then ignoring or resetting it.
    virtual bool SetResumeOutcome(ConnectOutcome outcome, SimListener& resumeListener,
                                  const std::string& address) = 0;
    // The relay's first connect to the host bot's game port meets outcome
    // (never completing, or refused in the call itself). False when this
    // network cannot stage it; the world then expects the connect to succeed.
    virtual bool SetFirstConnectOutcome(ConnectOutcome /*outcome*/, const std::string& /*address*/,
                                        uint16_t /*port*/) {
        return false;
    }
    // At the start of every world step. While settling, a simulated network
    // stops making trouble of its own, so what is on its way arrives.
    virtual void BeforeStep(bool /*settling*/) {}
    // The world's time after the step's advance, for a network that resends
    // what a down line lost on a schedule of its own.
    virtual void At(uint64_t /*nowMs*/) {}
    // Connects to the resume port under way now, where the network can count
    // them; -1 where it cannot.
    virtual int PendingResumeConnects() const { return -1; }
    // Connects to the resume port made while one refused before them was
    // still open; 0 where the network cannot tell.
    virtual uint32_t ConnectsBesideRefused() const { return 0; }
    // The least milliseconds from a pending connect to the resume port to
    // the next one; the largest number where the network cannot tell.
    virtual uint64_t ShortestResumeConnectGapMs() const { return UINT64_MAX; }
    // The shortest life of a connect to the resume port closed while still
    // pending, since the last call; the largest number where the network
    // cannot tell or none was.
    virtual uint64_t TakeShortestAbandonedConnectMs() { return UINT64_MAX; }
    // The longest a byte may take from one end of the host bot's link to the
    // other, in the world's longest steps.
    virtual uint32_t LongestHoldSteps() const { return 0; }
    // Whether a last message sent before a close surely reaches the host
    // bot: every send takes all it is given (a short send leaves the rest
    // behind by design) and no byte comes after the close.
    virtual bool KeepsLastWords() const { return true; }
    // Whether the line may go down from now on: as the world's own faults,
    // only once the relay's protection is armed (a break before that ends
    // the relay by design).
    virtual void SetLineMayFail(bool /*may*/) {}
    // Whether the line to the host bot is down now, holding whatever
    // crosses it until it is back.
    virtual bool LineDown() const { return false; }
    // After the host's update: whether the relay lived through it.
    virtual void RelaySeen(bool /*alive*/) {}
    // What of a connection the relay had given up reached the host bot
    // afterwards, as the network saw it; empty when nothing did.
    virtual std::string LateDelivery() const { return std::string(); }
    // Sockets (on the simulated network) or descriptors (of this process)
    // open now; -1 where they cannot be counted.
    virtual int OpenHandles() const { return -1; }
    // Whether the game reads in the same step whatever the relay sends it.
    virtual bool GameSideImmediate() const { return false; }
    // Whether every byte the relay sends its host bot in one step can be read
    // in the next: no short sends, no bytes held, no line that goes down.
    virtual bool Prompt() const { return false; }
    // The host bot's link holds this many bytes unread before the relay's
    // sends to it block, where the network can make it so; 0: its own.
    virtual void SetWindowBytes(uint32_t /*bytes*/) {}
    // What the socket at `reader`, connected to `writer`, has read of it:
    // bytes in all, the world's time of its last read that returned any, and
    // when it started its connect. False where the network cannot tell, or
    // no such socket is open.
    struct Reads {
        uint64_t bytes = 0;
        uint64_t lastReadMs = 0;
        uint64_t connectMs = 0;
        // False once the reader has closed: what it had read by then.
        bool open = true;
    };
    virtual bool ReadsFrom(const platform::SocketAddress& /*reader*/,
                           const platform::SocketAddress& /*writer*/, Reads* /*reads*/) const {
        return false;
    }
};

std::unique_ptr<FaultAdapter> MakeFaultAdapter();
