// What the relay bench measures and how much of it, and what its parts share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

inline const char* const kBotAddress = "127.0.0.2";
constexpr uint32_t kResumeKey = 0x1234ABCDu;
constexpr std::size_t kBulkPacketSize = 1400;

// How much of everything to measure.
struct Plan {
    int latencyRounds;
    int latencySamplesPerRound;
    int throughputRounds;
    double throughputSeconds;
    int cpuSeconds;
    int resumeRelays;
    int resumesPerRelay;
    int simulatedMinutes;
    // Random moments at which a dead line comes back.
    int lineBackSamples;
};

constexpr Plan kFullPlan{4, 500, 5, 0.5, 10, 4, 5, 60, 10};
constexpr Plan kQuickPlan{1, 30, 1, 0.3, 1, 1, 2, 6, 3};

enum class Path { kDirect, kSocat, kProxy };
constexpr Path kPaths[] = {Path::kDirect, Path::kSocat, Path::kProxy};

double Percentile(std::vector<double> samples, double fraction);
// Ends the run with a message on stderr.
void Fail(const char* what);

}  // namespace bench
