// hostbot-sim: a host bot for one player, with the reconnect protocol's host
// side and scheduled faults. Prints one line per event and a final VERDICT
// line; see HostBotUsage for the options and exit codes.
#include <cstdio>
#include <string>
#include <vector>

#include "hostbot-sim/CHostBotSim.h"
#include "platform/Sockets.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(HostBotUsage().c_str(), stdout);
        return kExitClean;
    }
    HostBotOptions options;
    std::string error;
    if (!ParseHostBotOptions(arguments, &options, &error)) {
        std::fprintf(stderr, "hostbot-sim: %s\n%s", error.c_str(), HostBotUsage().c_str());
        return kExitUsage;
    }
    if (!platform::StartSocketLibrary()) {
        std::fputs("hostbot-sim: the socket library did not start\n", stderr);
        return kExitFailed;
    }
    CHostBotSim sim(options, StandardOutputSink());
    sim.Start();
    while (!sim.IsFinished()) {
        sim.Update(10000);
    }
    const SessionVerdict verdict = sim.GetVerdict();
    std::printf("%s\n", FormatVerdict(verdict).c_str());
    return ExitCodeOf(verdict);
}
