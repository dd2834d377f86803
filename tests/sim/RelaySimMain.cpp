// relay-sim: runs the relay through seeded fault plans in a simulated world
// and checks its invariants after every step.
//   --seeds N        run N seeds (default 100)
//   --time S         run seeds until S seconds of wall time have passed
//   --first X        the first seed (default 1); --seed X runs X alone
//   --replay PLAN    run one plan given as text
//   --shrink         on a failure, also print a shrunk plan
//   --twice          run each seed twice and compare the traces
//   --backend NAME   loopback or sim: which network this build runs on
//   --verbose        one line per seed: its plan, ending and figures
//   --trace          the relay's log lines and the world's events, as they come
// Exit status 0 when every invariant held, 1 on a violation, 2 on bad use.
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "FaultAdapter.h"
#include "FaultPlan.h"
#include "PlanShrinker.h"
#include "SimWorld.h"

// Present only in a build with a sanitizer; null in one without.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

// What a crash report prints: set before each run, read by the handler.
char gCrashContext[8192];
// The back end this build runs on, named in every replay command.
const char* gBackend = "";

void WriteText(const char* text) {
    if (write(2, text, std::strlen(text)) < 0) {
        return;
    }
}

void WriteStop(const char* cause) {
    char step[16];
    int length = 0;
    uint32_t value = SimWorld::CurrentStep();
    char reversed[16];
    do {
        reversed[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < length; ++i) {
        step[i] = reversed[length - 1 - i];
    }
    step[length] = '\0';
    WriteText("VIOLATION ");
    WriteText(cause);
    WriteText(" (the process stopped) at step ");
    WriteText(step);
    WriteText("\n");
    WriteText(gCrashContext);
}

// A broken relay check stops the process where a developer looks; the seed
// and the plan that did it must still come out.
void OnAbort(int) {
    WriteStop("relay-check");
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

// A sanitizer's report ends the process with its own exit status, past every
// handler: its death callback is the last word the seed can get.
void OnSanitizerDeath() {
    WriteStop("sanitizer");
}

struct Options {
    uint64_t seeds = 100;
    double seconds = 0;
    uint64_t first = 1;
    bool single = false;
    std::string replay;
    bool shrink = false;
    bool twice = false;
    bool verbose = false;
    std::string backend;
};

bool ParseNumber(const char* text, uint64_t* value) {
    char* end = nullptr;
    *value = std::strtoull(text, &end, 0);
    return end != text && *end == '\0';
}

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const bool hasValue = i + 1 < argc;
        if (name == "--shrink") {
            options->shrink = true;
        } else if (name == "--twice") {
            options->twice = true;
        } else if (name == "--verbose") {
            options->verbose = true;
        } else if (name == "--trace") {
            SimWorld::SetTracing(true);
        } else if (name == "--seeds" && hasValue) {
            if (!ParseNumber(argv[++i], &options->seeds)) {
                return false;
            }
        } else if (name == "--time" && hasValue) {
            options->seconds = std::atof(argv[++i]);
        } else if ((name == "--first" || name == "--seed") && hasValue) {
            if (!ParseNumber(argv[++i], &options->first)) {
                return false;
            }
            if (name == "--seed") {
                options->single = true;
            }
        } else if (name == "--replay" && hasValue) {
            options->replay = argv[++i];
        } else if (name == "--backend" && hasValue) {
            options->backend = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

RunResult RunPlan(const FaultPlan& plan, FaultAdapter& adapter) {
    return SimWorld::RunPlan(plan, adapter);
}

std::string ReplayCommand(const FaultPlan& plan) {
    return std::string("scripts/sim.sh --backend ") + gBackend + " --replay '" + plan.ToText() +
           "'";
}

void SetCrashContext(const std::string& seedText, const FaultPlan& plan) {
    std::snprintf(gCrashContext, sizeof gCrashContext,
                  "  seed: %s\n  plan: %s\n  to shrink: %s --shrink\n", seedText.c_str(),
                  plan.ToText().c_str(), ReplayCommand(plan).c_str());
}

void ReportFailure(const std::string& seedText, const FaultPlan& plan, const RunResult& result,
                   bool shrink) {
    std::printf("VIOLATION %s at step %u\n  %s\n  seed: %s\n  plan: %s\n  replay: %s\n",
                result.violation.invariant.c_str(), result.failedStep,
                result.violation.detail.c_str(), seedText.c_str(), plan.ToText().c_str(),
                ReplayCommand(plan).c_str());
    if (shrink) {
        uint32_t runs = 0;
        const FaultPlan shrunk =
            ShrinkPlan(plan, result.violation.invariant, result.failedStep, &runs);
        std::printf("  shrunk (%u runs): %s\n  replay it: %s\n", runs, shrunk.ToText().c_str(),
                    ReplayCommand(shrunk).c_str());
    }
    std::fflush(stdout);
}

// The second run of a plan must give the same trace; false (and a report)
// when it does not.
bool SameAgain(const std::string& seedText, const FaultPlan& plan, const RunResult& first,
               FaultAdapter& adapter) {
    const RunResult again = RunPlan(plan, adapter);
    if (again.traceHash == first.traceHash && !again.violated) {
        return true;
    }
    std::printf(
        "VIOLATION deterministic: seed %s gave trace %016llx, then %016llx\n  plan: %s\n  "
        "replay: %s --twice\n",
        seedText.c_str(), static_cast<unsigned long long>(first.traceHash),
        static_cast<unsigned long long>(again.traceHash), plan.ToText().c_str(),
        ReplayCommand(plan).c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: relay-sim [--seeds N] [--time S] [--first X | --seed X] "
                     "[--replay PLAN] [--shrink] [--twice] [--verbose] [--trace] [--backend "
                     "loopback|sim]\n");
        return 2;
    }
    std::unique_ptr<FaultAdapter> adapter = MakeFaultAdapter();
    if (!options.backend.empty() && options.backend != adapter->Name()) {
        std::fprintf(stderr, "relay-sim: this build runs on the %s back end, not %s\n",
                     adapter->Name(), options.backend.c_str());
        return 2;
    }
    gBackend = adapter->Name();
    std::signal(SIGABRT, OnAbort);
    if (__sanitizer_set_death_callback != nullptr) {
        __sanitizer_set_death_callback(OnSanitizerDeath);
    }

    if (!options.replay.empty()) {
        FaultPlan plan;
        if (!FaultPlan::Parse(options.replay, &plan)) {
            std::fprintf(stderr, "relay-sim: cannot read the plan\n");
            return 2;
        }
        SetCrashContext("(replay)", plan);
        if (options.shrink) {
            // In a child process, so that a run that stops the process can
            // be shrunk too.
            uint32_t failedStep = 0;
            const std::string invariant = FailingInvariantIsolated(plan, &failedStep);
            if (invariant.empty()) {
                std::printf("plan held\n");
                return 0;
            }
            uint32_t runs = 0;
            const FaultPlan shrunk = ShrinkPlan(plan, invariant, failedStep, &runs);
            std::printf(
                "VIOLATION %s at step %u\n  plan: %s\n  shrunk (%u runs): %s\n  replay it: "
                "%s\n",
                invariant.c_str(), failedStep, plan.ToText().c_str(), runs, shrunk.ToText().c_str(),
                ReplayCommand(shrunk).c_str());
            return 1;
        }
        const RunResult result = RunPlan(plan, *adapter);
        if (result.violated) {
            ReportFailure("(replay)", plan, result, options.shrink);
            return 1;
        }
        if (options.twice && !SameAgain("(replay)", plan, result, *adapter)) {
            return 1;
        }
        std::printf("plan held: %u steps, %.1f simulated s, %u breaks, ending: %s, trace %016llx\n",
                    result.steps, result.simulatedMs / 1000.0, result.breaks, result.ending.c_str(),
                    static_cast<unsigned long long>(result.traceHash));
        return 0;
    }

    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    uint64_t seedsRun = 0;
    uint64_t breaks = 0;
    uint64_t steps = 0;
    double simulatedMs = 0;
    int status = 0;
    const uint64_t count = options.single ? 1 : options.seeds;
    for (uint64_t i = 0; options.seconds > 0 ? elapsed() < options.seconds : i < count; ++i) {
        const uint64_t seed = options.first + i;
        const std::string seedText = std::to_string(seed);
        const FaultPlan plan = FaultPlan::FromSeed(seed);
        SetCrashContext(seedText, plan);
        const RunResult result = RunPlan(plan, *adapter);
        ++seedsRun;
        breaks += result.breaks;
        steps += result.steps;
        simulatedMs += static_cast<double>(result.simulatedMs);
        if (result.violated) {
            ReportFailure(seedText, plan, result, options.shrink);
            status = 1;
            break;
        }
        if (options.verbose) {
            std::printf(
                "seed %s: %u steps, %.1f simulated s, %u breaks, ending: %s, trace "
                "%016llx\n  %s\n",
                seedText.c_str(), result.steps, result.simulatedMs / 1000.0, result.breaks,
                result.ending.c_str(), static_cast<unsigned long long>(result.traceHash),
                plan.ToText().c_str());
        }
        if (options.twice && !SameAgain(seedText, plan, result, *adapter)) {
            status = 1;
            break;
        }
    }
    const double wall = elapsed();
    std::printf(
        "relay-sim (%s): %llu seeds from %llu, %llu steps, %llu simulated breaks, %.2f "
        "simulated hours, %d violations, %.1f s, %.0f seeds/min\n",
        adapter->Name(), static_cast<unsigned long long>(seedsRun),
        static_cast<unsigned long long>(options.first), static_cast<unsigned long long>(steps),
        static_cast<unsigned long long>(breaks), simulatedMs / 3600000.0, status, wall,
        wall > 0 ? seedsRun * 60.0 / wall : 0.0);
    return status;
}
