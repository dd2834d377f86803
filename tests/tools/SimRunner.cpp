/*
 * Calls step over and over on a thread until it returns true or Stop raises a flag, which is
 * looked at only between steps, so stopping waits for the running step to end.
 */
#include "tools/SimRunner.h"

#include <utility>

#include "platform/Clock.h"

// The thread is the last member declared, so both flags exist before it starts.
SimRunner::SimRunner(std::function<bool()> step)
    : thread([this, step = std::move(step)] {
          while (!stop.load()) {
              if (step()) {
                  done.store(true);
                  return;
              }
          }
      }) {}

SimRunner::~SimRunner() {
    Stop();
}

bool SimRunner::WaitDone(uint32_t timeoutMs) {
    const uint32_t start = platform::MonotonicMilliseconds();
    // The unsigned difference stays right when the clock wraps.
    while (!done.load() && platform::MonotonicMilliseconds() - start < timeoutMs) {
        platform::SleepMilliseconds(2);
    }
    return done.load();
}

void SimRunner::Stop() {
    stop.store(true);
    if (thread.joinable()) {
        thread.join();
    }
}
