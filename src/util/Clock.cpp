#include "util/Clock.h"

#include <atomic>

#include "platform/Clock.h"

namespace {

// Read by the worker and alert threads, set by tests: atomic.
std::atomic<TickSource> tickSource{&platform::MonotonicMilliseconds};

}  // namespace

uint32_t GetTicks() {
    return tickSource.load(std::memory_order_acquire)();
}

uint32_t GetTime() {
    return GetTicks() / 1000u;
}

uint32_t SecondsSince(uint32_t then) {
    // GetTime counts 0 to 4294967 and then starts again.
    constexpr uint32_t kSecondsPerWrap = 0xFFFFFFFFu / 1000u + 1u;
    const uint32_t now = GetTime();
    return now >= then ? now - then : now + kSecondsPerWrap - then;
}

void SetTickSource(TickSource source) {
    tickSource.store(source != nullptr ? source : &platform::MonotonicMilliseconds,
                     std::memory_order_release);
}
