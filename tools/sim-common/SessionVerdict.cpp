/*
 * Turns a finished session's counts into one line of text and a process exit code. Both are
 * derived from the same SessionVerdict, and neither changes it.
 */
#include "sim-common/SessionVerdict.h"

const char* OutcomeName(SessionOutcome outcome) {
    switch (outcome) {
        case SessionOutcome::kComplete:
            return "complete";
        case SessionOutcome::kRejected:
            return "rejected";
        case SessionOutcome::kFailed:
            // Leaves the switch for the shared return below, which also covers a value outside the
            // enum.
            break;
    }
    return "failed";
}

std::string FormatVerdict(const SessionVerdict& verdict) {
    std::string line = "VERDICT " + verdict.role + " outcome=" + OutcomeName(verdict.outcome);
    const std::pair<const char*, uint32_t> counts[] = {
        {"sent", verdict.sent},           {"received", verdict.received},
        {"lost", verdict.lost},           {"duplicated", verdict.duplicated},
        {"reordered", verdict.reordered},
    };
    for (const auto& count : counts) {
        line += std::string(" ") + count.first + "=" + std::to_string(count.second);
    }
    // Extras keep their vector order and follow the fixed counts.
    for (const auto& extra : verdict.extras) {
        line += " " + extra.first + "=" + std::to_string(extra.second);
    }
    return line;
}

int ExitCodeOf(const SessionVerdict& verdict) {
    // Failure outranks bad counts, and bad counts outrank a rejection: a rejected session with
    // lost=1 exits with 1, not 3, and a failed one exits with 2 whatever its counts.
    if (verdict.outcome == SessionOutcome::kFailed) {
        return kExitFailed;
    }
    if (verdict.lost > 0 || verdict.duplicated > 0 || verdict.reordered > 0) {
        return kExitMismatch;
    }
    return verdict.outcome == SessionOutcome::kRejected ? kExitRejected : kExitClean;
}
