// The proxy's clock. Tests replace the millisecond source so that time-outs
// of many seconds pass in a few milliseconds.
#pragma once

#include <cstdint>

using TickSource = uint32_t (*)();

// Milliseconds, 32 bits, wrapping.
uint32_t GetTicks();

// Whole seconds on the same clock: GetTicks() / 1000.
uint32_t GetTime();

// nullptr restores the system's monotonic clock.
void SetTickSource(TickSource source);
