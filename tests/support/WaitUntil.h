#pragma once

#include <cstdint>
#include <functional>

// Asks done() every millisecond until it holds or timeoutMs have passed;
// returns whether it held.
bool WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs = 5000);
