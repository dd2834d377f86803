// Replaces the proxy's millisecond clock for the lifetime of the object.
#pragma once

#include <atomic>
#include <cstdint>

// The counter is static because the tick source is a plain function. Objects therefore share it: a
// second one restarts the first one's time, and the first destroyed removes the source for both.
class FakeClock {
public:
    explicit FakeClock(uint32_t startMilliseconds = 1000000);
    ~FakeClock();

    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void Set(uint32_t milliseconds) { now.store(milliseconds); }
    void AdvanceSeconds(uint32_t seconds) { now.fetch_add(seconds * 1000u); }
    void AdvanceMilliseconds(uint32_t milliseconds) { now.fetch_add(milliseconds); }

private:
    static uint32_t Read() { return now.load(); }
    static std::atomic<uint32_t> now;
};
