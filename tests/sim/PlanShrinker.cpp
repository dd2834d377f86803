#include "PlanShrinker.h"

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstring>

#include "FaultAdapter.h"
#include "SimWorld.h"

namespace {

// Candidates a shrink tries at most: each is a whole run.
constexpr uint32_t kMostRuns = 400;

}  // namespace

std::string FailingInvariantIsolated(const FaultPlan& plan, uint32_t* failedStep) {
    int channel[2];
    if (pipe(channel) != 0) {
        return "";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // A broken relay check is reported by the parent, not printed here.
        std::signal(SIGABRT, SIG_DFL);
        std::unique_ptr<FaultAdapter> adapter = MakeFaultAdapter();
        RunResult result;
        {
            SimWorld world(plan, *adapter);
            result = world.Run();
        }
        const std::string answer =
            result.violated ? result.violation.invariant + " " + std::to_string(result.failedStep)
                            : std::string();
        if (!answer.empty() && write(channel[1], answer.data(), answer.size()) < 0) {
            _exit(2);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string answer;
    char buffer[256];
    ssize_t count;
    while ((count = read(channel[0], buffer, sizeof buffer)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(count));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        *failedStep = 0;
        return "relay-check";
    }
    const std::size_t space = answer.find(' ');
    if (space == std::string::npos) {
        return "";
    }
    *failedStep = static_cast<uint32_t>(std::stoul(answer.substr(space + 1)));
    return answer.substr(0, space);
}

FaultPlan ShrinkPlan(const FaultPlan& failing, const std::string& invariant, uint32_t failedStep,
                     uint32_t* runs) {
    FaultPlan best = failing;
    *runs = 0;
    auto stillFails = [&](const FaultPlan& candidate) {
        ++*runs;
        uint32_t step = 0;
        if (FailingInvariantIsolated(candidate, &step) != invariant) {
            return false;
        }
        if (step != 0) {
            failedStep = step;
        }
        return true;
    };

    bool changed = true;
    while (changed && *runs < kMostRuns) {
        changed = false;
        // Cut the steps after the failing one.
        if (failedStep != 0 && (best.stepLimit == 0 || best.stepLimit > failedStep)) {
            FaultPlan candidate = best;
            candidate.stepLimit = failedStep;
            if (stillFails(candidate)) {
                best = candidate;
                changed = true;
            }
        }
        // Drop faults, the last first.
        for (std::size_t i = best.faults.size(); i-- > 0 && *runs < kMostRuns;) {
            FaultPlan candidate = best;
            candidate.faults.erase(candidate.faults.begin() + static_cast<long>(i));
            if (stillFails(candidate)) {
                best = candidate;
                changed = true;
            }
        }
        // Shorten what has a length, and the run itself.
        for (std::size_t i = 0; i < best.faults.size() && *runs < kMostRuns; ++i) {
            if (best.faults[i].lengthMs < 200) {
                continue;
            }
            FaultPlan candidate = best;
            candidate.faults[i].lengthMs /= 2;
            if (stillFails(candidate)) {
                best = candidate;
                changed = true;
            }
        }
        if (best.lengthMs >= 2000 && *runs < kMostRuns) {
            FaultPlan candidate = best;
            candidate.lengthMs /= 2;
            if (stillFails(candidate)) {
                best = candidate;
                changed = true;
            }
        }
    }
    return best;
}
