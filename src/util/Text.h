#pragma once

#include <cstdint>
#include <string>

// Plain decimal text: no grouping, no padding, "-" for negatives.
std::string ToString(int32_t value);
std::string ToString(uint32_t value);
std::string ToString(uint16_t value);
