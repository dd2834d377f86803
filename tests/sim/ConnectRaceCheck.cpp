#include "ConnectRaceCheck.h"

#include "RelayOracle.h"

namespace {

// The relay's own numbers, restated: a fresh connect a second while none
// has completed, at most three pending.
constexpr uint64_t kFreshIntervalMs = 1000;
constexpr int kMostPending = 3;
// Steps after the interval for the fresh connect to start (the relay's next
// update), its answer to cross a slow network (up to three steps) and the
// host bot to accept it.
constexpr uint32_t kSlackSteps = 5;

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

void ConnectRaceCheck::OnLogLine(const std::string& message) {
    if (StartsWith(message, "Attempting to reconnect") ||
        StartsWith(message, "Reconnected to remote server") ||
        StartsWith(message, "Connect to remote server timed out") ||
        StartsWith(message, "Disconnected from remote server")) {
        attemptMovedThisStep = true;
    }
    if (StartsWith(message, "Attempting to reconnect")) {
        attemptOpen = true;
        attemptClean = true;
    } else if (StartsWith(message, "Reconnected to remote server") ||
               StartsWith(message, "Connect to remote server timed out")) {
        attemptOpen = false;
    }
}

void ConnectRaceCheck::AfterStep(uint64_t nowMs, bool relayAlive, bool lineDown,
                                 bool resumeAccepting, uint32_t resumeAccepts, int pendingConnects,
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
    attemptClean = attemptClean && resumeAccepting;
    if (!attemptOpen || !attemptClean || lineDown) {
        waitingForLink = false;
    } else if (lineWasDown) {
        waitingForLink = true;
        lineBackMs = nowMs;
        acceptsAtBack = lastAccepts;
        stepsPastInterval = 0;
    }
    lineWasDown = lineDown;
    lastAccepts = resumeAccepts;
    if (waitingForLink) {
        CheckRelink(nowMs, resumeAccepts);
    }
}

void ConnectRaceCheck::CheckRelink(uint64_t nowMs, uint32_t resumeAccepts) {
    if (resumeAccepts != acceptsAtBack) {
        waitingForLink = false;
        return;
    }
    if (nowMs < lineBackMs + kFreshIntervalMs) {
        return;
    }
    if (++stepsPastInterval > kSlackSteps) {
        oracle.Fail("slow-relink", "no connect reached the resume port " +
                                       std::to_string(nowMs - lineBackMs) +
                                       " ms after the line came back");
        waitingForLink = false;
    }
}
