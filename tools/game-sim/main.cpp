// game-sim: a game client that joins a host bot, sends numbered actions and
// checks the numbered time slots it gets back. Prints one line per event and
// a final VERDICT line; see GameSimUsage for the options and exit codes.
#include <cstdio>
#include <string>
#include <vector>

#include "game-sim/CGameSim.h"
#include "platform/Clock.h"
#include "platform/Sockets.h"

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
    CGameSim sim(options, StandardOutputSink());
    sim.Start();
    while (!sim.IsFinished()) {
        sim.Update(10000);
    }
    const SessionVerdict verdict = sim.GetVerdict();
    std::printf("%s\n", FormatVerdict(verdict).c_str());
    return ExitCodeOf(verdict);
}
