// Time from a dead line's return to the proxy's resume connection: in a
// network of its own, the resume port silently drops every opening segment
// while the proxy's attempts run, and answers again at a random moment.
#pragma once

#include <string>
#include <vector>

#include "bench/BenchPlan.h"

namespace bench {

struct LineBack {
    std::vector<double> seconds;  // line back -> resume connection accepted
    std::string skipped;          // why not measured, when it was not
};

// Runs in a child process, forked while this one has no other thread: the
// private network is the child's alone.
LineBack MeasureLineBackApart(const Plan& plan);

}  // namespace bench
