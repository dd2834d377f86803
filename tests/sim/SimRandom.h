// The one source of every random choice in a simulated run: splitmix64, so a
// seed gives the same run on every machine and standard library.
#pragma once

#include <cstdint>

class SimRandom {
public:
    explicit SimRandom(uint64_t seed) : state(seed) {}

    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A value in [low, high], both included.
    uint32_t Between(uint32_t low, uint32_t high) {
        return low + static_cast<uint32_t>(Next() % (uint64_t{high} - low + 1));
    }
    // True in percent cases out of a hundred.
    bool Chance(uint32_t percent) { return Next() % 100 < percent; }

private:
    uint64_t state;
};
