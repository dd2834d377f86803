// One-way latency of a packet in flight on each path, both ways.
#pragma once

#include <vector>

#include "bench/BenchFixture.h"
#include "bench/BenchPlan.h"

namespace bench {

struct Latency {
    std::vector<double> gameToBot;
    std::vector<double> botToGame;
};

// The three paths are open at once and take turns, packet by packet, in a
// random order, so that whatever else the machine does falls on all alike.
void MeasureLatency(Fixture& fixture, const Plan& plan, Latency (&results)[3]);

}  // namespace bench
