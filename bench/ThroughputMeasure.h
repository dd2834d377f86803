// Bulk throughput of 1400-byte packets on each path, both ways.
#pragma once

#include <vector>

#include "bench/BenchFixture.h"
#include "bench/BenchPlan.h"

namespace bench {

struct Throughput {
    double gameToBot = 0;
    double botToGame = 0;
};

// The median of a few short windows per path and direction, the paths taking
// turns, so a burst of other work on the machine spoils one window only.
void MeasureThroughput(Fixture& fixture, const Plan& plan, Throughput (&results)[3]);

}  // namespace bench
