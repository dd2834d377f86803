// Judges the relay's connects to the resume port from what the network and
// the host bot see: never more of them pending at once than the relay may
// keep, and, once a line that was down is back, a link again within about
// one fresh-connect interval rather than the system's resend backoff; and
// no connect started while one refused before it is still open, nor less
// than a fresh-connect interval after a pending one.
#pragma once

#include <cstdint>
#include <string>

class RelayOracle;

class ConnectRaceCheck {
public:
    explicit ConnectRaceCheck(RelayOracle& oracle) : oracle(oracle) {}

    void OnLogLine(const std::string& message);
    // After each world step. pendingConnects is -1 where the network cannot
    // count them.
    void AfterStep(uint64_t nowMs, bool relayAlive, bool lineDown, bool resumeAccepting,
                   uint32_t resumeAccepts, int pendingConnects, uint32_t connectsBesideRefused,
                   uint64_t shortestConnectGapMs, uint64_t shortestAbandonedConnectMs);

private:
    void CheckRelink(uint64_t nowMs, uint32_t resumeAccepts);

    RelayOracle& oracle;
    bool attemptOpen = false;
    // The attempt met nothing but accepting resume connects so far.
    bool attemptClean = false;
    bool lineWasDown = false;
    // The line came back during a clean attempt: when, and the accepts then.
    bool waitingForLink = false;
    uint64_t lineBackMs = 0;
    uint32_t acceptsAtBack = 0;
    uint32_t stepsPastInterval = 0;
    uint32_t lastAccepts = 0;
    // The attempt ended, or one of its connects completed, in this step: its
    // pending connects go then, whatever their age.
    bool attemptMovedThisStep = false;
};
