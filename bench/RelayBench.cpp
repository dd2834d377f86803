// The relay measured as it runs in the game: a proxy host whose worker loop
// has a thread of its own, a game and a host bot on loopback. Every figure is
// measured in the same run, side by side with a direct connection and with
// socat relaying the same traffic, and printed as one table.
//
//   relay-bench           the full run (about two minutes)
//   relay-bench --quick   a short smoke run with few samples
//
// One file per measurement; ResultTable turns their figures into the table.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/BenchFixture.h"
#include "bench/ResultTable.h"

int main(int argc, char** argv) {
    using namespace bench;
    const Plan plan = argc > 1 && std::strcmp(argv[1], "--quick") == 0 ? kQuickPlan : kFullPlan;

    // The simulated hours first, each forked while this process has no other
    // thread yet.
    std::fprintf(stderr, "relay-bench: simulated hour with acknowledgements\n");
    Results results;
    results.acked = SimulateHourApart(plan, true);
    std::fprintf(stderr, "relay-bench: simulated hour without a handshake answer\n");
    results.unacked = SimulateHourApart(plan, false);
    std::fprintf(stderr, "relay-bench: line back\n");
    results.lineBack = MeasureLineBackApart(plan);

    {
        Fixture fixture;
        std::fprintf(stderr, "relay-bench: latency\n");
        MeasureLatency(fixture, plan, results.latency);
        std::fprintf(stderr, "relay-bench: throughput\n");
        MeasureThroughput(fixture, plan, results.throughput);
        for (int path = 0; path < 3; ++path) {
            results.connectTimes[path] = fixture.connectTimes[path];
        }
    }
    std::fprintf(stderr, "relay-bench: worker CPU\n");
    results.cpu = MeasureIdleCpu(plan);
    std::fprintf(stderr, "relay-bench: resume\n");
    results.resume = MeasureResume(plan);

    PrintTable(TableRows(results, plan));
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("\nLoad average over the last 1, 5 and 15 minutes at the end: %.2f %.2f %.2f\n",
                load[0], load[1], load[2]);
    return 0;
}
