#include "ConnectRaceCheck.h"

#include "RelayOracle.h"

namespace {

// The relay's own numbers, restated: a fresh connect a second while none
// has completed, at most three pending.
constexpr uint64_t kFreshIntervalMs = 1000;
constexpr int kMostPending = 3;
// Steps after the interval for the fresh connect to start (the relay's next
// update), its answer to cross a slow network (up to three steps) and the
// host bot to accept it; then for the relay to take it in its next update
// and its resume request to cross.
constexpr uint32_t kAcceptSlackSteps = 5;
constexpr uint32_t kRequestSlackSteps = kAcceptSlackSteps + 4;

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

ConnectRaceCheck::ConnectRaceCheck(RelayOracle& oracle)
    : oracle(oracle),
      accepted{kAcceptSlackSteps, "slow-relink", "no connect reached the resume port"},
      requested{kRequestSlackSteps, "spare-not-taken",
                "no resume request reached the resume port"} {}

void ConnectRaceCheck::OnLogLine(const std::string& message) {
    if (StartsWith(message, "Attempting to reconnect") ||
        StartsWith(message, "Reconnected to remote server") ||
        StartsWith(message, "Connect to remote server timed out") ||
        StartsWith(message, "Disconnected from remote server")) {
        attemptMovedThisStep = true;
    }
    if (StartsWith(message, "Attempting to reconnect")) {
        attemptOpen = true;
        accepted.clean = true;
        requested.clean = true;
    } else if (StartsWith(message, "Reconnected to remote server") ||
               StartsWith(message, "Connect to remote server timed out")) {
        attemptOpen = false;
    }
}

void ConnectRaceCheck::AfterStep(uint64_t nowMs, bool relayAlive, bool lineDown,
                                 const ResumeSide& resume, int pendingConnects,
                                 uint32_t connectsBesideRefused, uint64_t shortestConnectGapMs,
                                 uint64_t shortestAbandonedConnectMs) {
    // A pending connect makes room for a fresh one only when the most are
    // pending: it has lived through that many fresh-connect intervals.
    if (relayAlive && !attemptMovedThisStep &&
        shortestAbandonedConnectMs < kMostPending * kFreshIntervalMs) {
        oracle.Fail("connect-dropped-early", "a connect to the resume port closed " +
                                                 std::to_string(shortestAbandonedConnectMs) +
                                                 " ms after it started, still pending");
    }
    attemptMovedThisStep = false;
    if (shortestConnectGapMs < kFreshIntervalMs) {
        oracle.Fail("connects-too-often", "a connect to the resume port started " +
                                              std::to_string(shortestConnectGapMs) +
                                              " ms after one still pending");
    }
    if (connectsBesideRefused != 0) {
        oracle.Fail("connect-after-refusal",
                    "a connect to the resume port started beside a refused one");
    }
    if (pendingConnects > kMostPending) {
        oracle.Fail("connects-pending", std::to_string(pendingConnects) +
                                            " connects to the resume port pending at once");
    }
    attemptOpen = attemptOpen && relayAlive;
    Follow(accepted, resume.accepting, resume.accepts, nowMs, lineDown);
    Follow(requested, resume.accepting && resume.reading, resume.openings, nowMs, lineDown);
    lineWasDown = lineDown;
}

void ConnectRaceCheck::Follow(Relink& relink, bool clean, uint32_t count, uint64_t nowMs,
                              bool lineDown) {
    relink.clean = relink.clean && clean;
    if (!attemptOpen || !relink.clean || lineDown) {
        relink.waiting = false;
    } else if (lineWasDown) {
        relink.waiting = true;
        relink.backMs = nowMs;
        relink.countAtBack = relink.lastCount;
        relink.stepsPastInterval = 0;
    }
    relink.lastCount = count;
    if (!relink.waiting) {
        return;
    }
    if (count != relink.countAtBack) {
        relink.waiting = false;
        return;
    }
    if (nowMs < relink.backMs + kFreshIntervalMs) {
        return;
    }
    if (++relink.stepsPastInterval > relink.slackSteps) {
        oracle.Fail(relink.invariant, std::string(relink.what) + " " +
                                          std::to_string(nowMs - relink.backMs) +
                                          " ms after the line came back");
        relink.waiting = false;
    }
}
