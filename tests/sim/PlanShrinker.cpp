#include "PlanShrinker.h"

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstring>

#include "FaultAdapter.h"
#include "SimWorld.h"

// Present only in a build with a sanitizer; null in one without.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

// Candidates a shrink tries at most: each is a whole run.
constexpr uint32_t kMostRuns = 400;

// The child's end of the answer channel, for a run that stops the process.
int gAnswerChannel = -1;

// "INVARIANT STEP" into the channel, from a handler: no allocation.
void AnswerStopped(const char* invariant) {
    char text[64];
    std::size_t length = std::strlen(invariant);
    std::memcpy(text, invariant, length);
    text[length++] = ' ';
    char reversed[16];
    int digits = 0;
    uint32_t value = SimWorld::CurrentStep();
    do {
        reversed[digits++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (digits > 0) {
        text[length++] = reversed[--digits];
    }
    if (write(gAnswerChannel, text, length) < 0) {
        return;
    }
}

void OnChildAbort(int) {
    AnswerStopped("relay-check");
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

void OnChildSanitizerDeath() {
    AnswerStopped("sanitizer");
}

}  // namespace

std::string FailingInvariantIsolated(const FaultPlan& plan, uint32_t* failedStep) {
    int channel[2];
    if (pipe(channel) != 0) {
        return "";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // A run that stops the process still answers, with its step, so that
        // its steps can be cut too; the parent reports it.
        gAnswerChannel = channel[1];
        std::signal(SIGABRT, OnChildAbort);
        if (__sanitizer_set_death_callback != nullptr) {
            __sanitizer_set_death_callback(OnChildSanitizerDeath);
        }
        std::unique_ptr<FaultAdapter> adapter = MakeFaultAdapter();
        const RunResult result = SimWorld::RunPlan(plan, *adapter);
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
    const std::size_t space = answer.find(' ');
    if (space == std::string::npos) {
        // Any child that ended otherwise than by returning its answer failed:
        // a stopped relay check aborts, a sanitizer report exits non-zero.
        *failedStep = 0;
        if (WIFSIGNALED(status)) {
            return WTERMSIG(status) == SIGABRT ? "relay-check"
                                               : "signal-" + std::to_string(WTERMSIG(status));
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return "sanitizer";
        }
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
