// The worker thread's CPU time with no relay and with an idle one.
#pragma once

#include <vector>

#include "bench/BenchFixture.h"
#include "bench/BenchPlan.h"

namespace bench {

struct IdleCpu {
    double noRelayPercent = 0;
    double noRelayTurns = 0;
    double relayPercent = 0;
    double relayTurns = 0;
};

IdleCpu MeasureIdleCpu(const Plan& plan);

}  // namespace bench
