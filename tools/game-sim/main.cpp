// game-sim: a game client that joins a host bot, sends numbered actions and
// checks the numbered time slots it gets back. Prints one line per event and
// a final VERDICT line; see GameSimUsage for the options and exit codes.
#include <cstdio>
#include <string>
#include <vector>

#include "game-sim/CGameSim.h"
#include "platform/Clock.h"
#include "platform/Handles.h"
#include "platform/Sockets.h"

namespace {

// A module in this process closes its relay's sockets a moment after the
// game's connection ends, on its own thread.
constexpr uint32_t kHandleSettleMs = 5000;

// Handles open now, once they are back to before or the settle time is up.
std::size_t SettledHandleCount(std::size_t before) {
    const uint32_t start = platform::MonotonicMilliseconds();
    std::size_t count = platform::OpenHandleCount();
    while (count > before && platform::MonotonicMilliseconds() - start < kHandleSettleMs) {
        platform::SleepMilliseconds(10);
        count = platform::OpenHandleCount();
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(GameSimUsage().c_str(), stdout);
        return kExitClean;
    }
    GameSimOptions options;
    std::string error;
    if (!ParseGameSimOptions(arguments, &options, &error)) {
        std::fprintf(stderr, "game-sim: %s\n%s", error.c_str(), GameSimUsage().c_str());
        return kExitUsage;
    }
    if (!platform::StartSocketLibrary()) {
        std::fputs("game-sim: the socket library did not start\n", stderr);
        return kExitFailed;
    }
    platform::SleepMilliseconds(options.startDelayMs);
    // Whatever the session opened must be closed after it, by this program
    // and by a module loaded into it alike.
    const std::size_t handlesBefore = platform::OpenHandleCount();
    SessionVerdict verdict;
    {
        CGameSim sim(options, StandardOutputSink());
        sim.Start();
        while (!sim.IsFinished()) {
            sim.Update(10000);
        }
        verdict = sim.GetVerdict();
    }
    std::printf("open handles before=%zu after=%zu\n", handlesBefore,
                SettledHandleCount(handlesBefore));
    std::printf("%s\n", FormatVerdict(verdict).c_str());
    return ExitCodeOf(verdict);
}
