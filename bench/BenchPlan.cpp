/*
 * Picks percentiles from samples and ends a failed run.
 */
#include "bench/BenchPlan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bench {

double Percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    // Of 500 samples, fraction 0.5 picks index 250; fraction 1 would give 500 and is held to 499.
    const std::size_t index =
        std::min(samples.size() - 1, static_cast<std::size_t>(fraction * samples.size()));
    return samples[index];
}

void Fail(const char* what) {
    std::fprintf(stderr, "relay-bench: %s\n", what);
    std::exit(1);
}

}  // namespace bench
