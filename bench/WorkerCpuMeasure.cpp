#include "bench/WorkerCpuMeasure.h"

#include <chrono>
#include <thread>

namespace bench {
namespace {

// Share of one core the worker used over the window, and its loop turns a
// second.
void MeasureWorker(const ProxyUnderTest& proxy, int seconds, double& percent, double& turns) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpuStart = proxy.WorkerCpuSeconds();
    const uint64_t updatesStart = proxy.Updates();
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double elapsed = Micros(start, Clock::now()) / 1e6;
    percent = (proxy.WorkerCpuSeconds() - cpuStart) / elapsed * 100.0;
    turns = static_cast<double>(proxy.Updates() - updatesStart) / elapsed;
}

}  // namespace

IdleCpu MeasureIdleCpu(const Plan& plan) {
    IdleCpu result;
    {
        ProxyUnderTest proxy(kBotAddress);
        MeasureWorker(proxy, plan.cpuSeconds, result.noRelayPercent, result.noRelayTurns);
    }
    Fixture fixture;
    // A relay in the lobby: connected both ways, nothing said.
    std::unique_ptr<Session> session = fixture.Open(Path::kProxy);
    MeasureWorker(fixture.proxy, plan.cpuSeconds, result.relayPercent, result.relayTurns);
    Close(fixture, session);
    return result;
}

}  // namespace bench
