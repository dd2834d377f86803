// The bench's one table: every measurement's figures as rows of text, then
// printed as Markdown.
#pragma once

#include <string>
#include <vector>

#include "bench/BenchPlan.h"
#include "bench/LatencyMeasure.h"
#include "bench/LineBackMeasure.h"
#include "bench/MemoryMeasure.h"
#include "bench/ResumeMeasure.h"
#include "bench/ThroughputMeasure.h"
#include "bench/WorkerCpuMeasure.h"

namespace bench {

struct Results {
    Latency latency[3];
    Throughput throughput[3];
    std::vector<double> connectTimes[3];
    IdleCpu cpu;
    Resume resume;
    LineBack lineBack;
    Memory acked;
    Memory unacked;
};

struct TableRow {
    std::string measure;
    std::string direct;
    std::string socat;
    std::string proxy;
    std::string ratio;
    std::string target;
    std::string verdict;
};

std::vector<TableRow> TableRows(const Results& results, const Plan& plan);
void PrintTable(const std::vector<TableRow>& rows);

}  // namespace bench
