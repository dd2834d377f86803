// Resend buffer and resident size over an hour of play in compressed time.
#pragma once

#include <vector>

#include "bench/BenchFixture.h"
#include "bench/BenchPlan.h"

namespace bench {

struct Memory {
    long rssAt10MinKb = 0;
    long rssAtEndKb = 0;
    long peakRssKb = 0;
    uint64_t resendBytesAt10Min = 0;
    uint64_t resendBytesAtEnd = 0;
    uint64_t resendBytesMax = 0;
    uint64_t resendPacketsAtEnd = 0;
    uint32_t gamePackets = 0;
    bool ok = false;
};

// An hour of play in compressed time in a child process of its own, so that
// each peak resident size is that scenario's alone.
Memory SimulateHourApart(const Plan& plan, bool acknowledge);

}  // namespace bench
