// The trace of a simulated run: everything the peers received, the relay's
// log lines and the world's own events, hashed as they come, so two runs of
// one plan can be compared; printed too when asked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class SimTrace {
public:
    // Where the run is, for the printed lines.
    void At(uint64_t nowMs_, uint32_t step_) {
        nowMs = nowMs_;
        step = step_;
    }
    void Mix(const void* data, std::size_t size) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash = (hash ^ bytes[i]) * 1099511628211ull;
        }
    }
    void Text(const std::string& text) {
        if (Printing()) {
            std::printf("%8.3f s  step %u  %s\n", nowMs / 1000.0, step, text.c_str());
        }
        Mix(text.data(), text.size());
        Mix("\n", 1);
    }
    uint64_t Hash() const { return hash; }

    static bool& Printing() {
        static bool printing = false;
        return printing;
    }

private:
    uint64_t hash = 1469598103934665603ull;
    uint64_t nowMs = 0;
    uint32_t step = 0;
};
