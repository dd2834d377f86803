// A deadline that only runs while nothing moves: a wait fails when the
// watched count has not changed for quietMs, however long the whole took.
// A loaded machine slows such a test down instead of failing it.
#pragma once

#include <cstdint>

class ProgressWatch {
public:
    explicit ProgressWatch(uint32_t quietMs = 5000);

    // Notes the count; false once it has stood still for quietMs.
    bool Moving(uint64_t count);

private:
    uint32_t quietMs;
    uint64_t lastCount = 0;
    uint32_t lastChangeMs;
};
