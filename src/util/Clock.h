// The proxy's clock. Tests replace the millisecond source so that time-outs
// of many seconds pass in a few milliseconds.
#pragma once

#include <cstdint>

using TickSource = uint32_t (*)();

// Milliseconds, 32 bits, wrapping.
uint32_t GetTicks();

// Whole seconds on the same clock: GetTicks() / 1000.
uint32_t GetTime();

// Seconds from an earlier GetTime value to now. GetTime falls from 4294967 to
// 0 when the milliseconds wrap (every 49.7 days); a plain difference would
// then read as a gap of many years and fire every time-out at once.
uint32_t SecondsSince(uint32_t then);

// nullptr restores the system's monotonic clock.
void SetTickSource(TickSource source);
