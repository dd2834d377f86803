// Judges the relay's connects to the resume port from what the network and
// the host bot see: never more of them pending at once than the relay may
// keep, and, once a line that was down is back, a connect at the host bot
// within about one fresh-connect interval rather than the system's resend
// backoff, and the relay's resume request on it: the connect that completes
// first is the one to take; and no connect started while one refused
// before it is still open, nor less than a fresh-connect interval after a
// pending one.
#pragma once

#include <cstdint>
#include <string>

class RelayOracle;

class ConnectRaceCheck {
public:
    // The host bot's resume port.
    struct ResumeSide {
        // Connects there complete, and what comes on them is read.
        bool accepting = false;
        bool reading = false;
        // Connections accepted there, and resume requests read on them.
        uint32_t accepts = 0;
        uint32_t openings = 0;
    };

    explicit ConnectRaceCheck(RelayOracle& oracle);

    void OnLogLine(const std::string& message);
    // After each world step. pendingConnects is -1 where the network cannot
    // count them.
    void AfterStep(uint64_t nowMs, bool relayAlive, bool lineDown, const ResumeSide& resume,
                   int pendingConnects, uint32_t connectsBesideRefused,
                   uint64_t shortestConnectGapMs, uint64_t shortestAbandonedConnectMs);

private:
    // Waiting, once the line came back during an attempt that met nothing
    // but a resume port that let its connects through so far, for a count
    // at the host bot to move.
    struct Relink {
        // What is waited for, how many steps past the interval it may take,
        // and the invariant it breaks when it does not come.
        uint32_t slackSteps;
        const char* invariant;
        const char* what;
        bool clean = false;
        bool waiting = false;
        uint64_t backMs = 0;
        uint32_t countAtBack = 0;
        uint32_t stepsPastInterval = 0;
        uint32_t lastCount = 0;
    };
    void Follow(Relink& relink, bool clean, uint32_t count, uint64_t nowMs, bool lineDown);

    RelayOracle& oracle;
    bool attemptOpen = false;
    bool lineWasDown = false;
    Relink accepted;
    Relink requested;
    // The attempt ended, or one of its connects completed, in this step: its
    // pending connects go then, whatever their age.
    bool attemptMovedThisStep = false;
};
