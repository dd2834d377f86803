// Runs a simulator's loop on a thread of its own while the test speaks to
// it through blocking loopback peers. The simulator is touched only by that
// thread until Stop (or the destructor) has joined it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class SimRunner {
public:
    // step runs one loop turn and returns true when the simulator is done.
    explicit SimRunner(std::function<bool()> step);
    ~SimRunner();

    SimRunner(const SimRunner&) = delete;
    SimRunner& operator=(const SimRunner&) = delete;

    // True once step has returned true, waiting at most timeoutMs.
    bool WaitDone(uint32_t timeoutMs);
    void Stop();

private:
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::thread thread;
};
