// A test's helper thread that runs one step over and over until its owner
// goes out of scope. The destructor stops and joins it, so an ASSERT that
// returns early reports its failure instead of leaving a joinable thread
// behind, which would end the whole program.
#pragma once

#include <atomic>
#include <thread>
#include <utility>

class LoopingThread {
public:
    template <typename Step>
    explicit LoopingThread(Step step)
        : worker([this, step = std::move(step)]() mutable {
              while (!stopping.load()) {
                  step();
              }
          }) {}
    ~LoopingThread() { Stop(); }
    LoopingThread(const LoopingThread&) = delete;
    LoopingThread& operator=(const LoopingThread&) = delete;

    void Stop() {
        stopping.store(true);
        if (worker.joinable()) {
            worker.join();
        }
    }

private:
    std::atomic<bool> stopping{false};
    std::thread worker;
};
