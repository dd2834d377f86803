// A relay stepped by its caller, for the fuzz targets and the benchmarks: one
// proxy host for the whole run and, per session, a fresh game connection,
// relay and host-bot connection on real loopback sockets. The caller's thread
// steps the host with zero waits and the clock stands still, so what happens
// depends on the bytes sent alone. Needs no test framework.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CProxyHost.h"
#include "sim-common/ReferenceWire.h"
#include "support/FakeClock.h"
#include "support/LoopbackPeer.h"
#include "support/TempDirectory.h"
#include "util/ByteArray.h"

// Ends the run with a message when a property does not hold (a fuzzer then
// keeps the input that did it).
void Require(bool holds, const char* property);

class SteppedRelay {
public:
    // The one instance, built on first use.
    static SteppedRelay& Get();

    // A game connects, the relay reaches the host bot.
    void Open();
    // The game leaves, and the relay goes with it.
    void Close();

    // One update of the host, then both ends read what reached them.
    void Step();
    // Steps until done() or the step budget is used up; returns done().
    bool StepUntil(const std::function<bool()>& done, int steps = 200);
    bool RelayExists() const;
    // Packets from the game the relay still keeps for a replay.
    std::size_t ResendPackets() const;

    // Walks the session to armed protection: join, handshake answer with the
    // resume port, game start and one time slot; then forgets what both ends
    // received on the way.
    void ArmProtection();
    // The host bot drops the link and takes the proxy's reconnect on the
    // resume port. False when no reconnect came.
    bool BreakAndAcceptResume();
    // The host bot takes a reconnect that is already waiting, if any.
    bool AcceptResume();
    // Moves the clock the proxy reads.
    void AdvanceSeconds(uint32_t seconds);

    // Where the host bot takes reconnects; fixed, so that seeds can name it.
    static constexpr uint16_t kResumePort = 45555;

    LoopbackPeer game;
    LoopbackPeer bot;
    // Everything received so far at each end.
    std::string gameReceived;
    std::string botReceived;
    bool gameClosed = false;
    bool botClosed = false;

private:
    SteppedRelay();

    FakeClock* clock = nullptr;
    TempDirectory directory;
    LoopbackListener botListener;
    LoopbackListener resumeListener;
    std::unique_ptr<CProxyHost> host;
    uint16_t listenPort = 0;
};

bool SendBytes(LoopbackPeer& peer, const ByteArray& bytes);
