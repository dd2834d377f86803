/*
 * Points the proxy's tick source at a shared counter and clears it on destruction.
 */
#include "support/FakeClock.h"

#include "util/Clock.h"

std::atomic<uint32_t> FakeClock::now{0};

FakeClock::FakeClock(uint32_t startMilliseconds) {
    now.store(startMilliseconds);
    SetTickSource(&FakeClock::Read);
}

FakeClock::~FakeClock() {
    SetTickSource(nullptr);
}
