#include "util/Clock.h"

#include <atomic>

#include "platform/Clock.h"

namespace {

// Read by the worker and alert threads, set by tests: atomic.
std::atomic<TickSource> tickSource{&platform::MonotonicMilliseconds};

}  // namespace

uint32_t GetTicks() { return tickSource.load(std::memory_order_acquire)(); }

uint32_t GetTime() { return GetTicks() / 1000u; }

void SetTickSource(TickSource source) {
    tickSource.store(source != nullptr ? source : &platform::MonotonicMilliseconds,
                     std::memory_order_release);
}
