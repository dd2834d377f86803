/*
 * Each overload passes its value to std::to_string; a uint16_t is promoted to int first.
 */
#include "util/Text.h"

std::string ToString(int32_t value) {
    return std::to_string(value);
}

std::string ToString(uint32_t value) {
    return std::to_string(value);
}

std::string ToString(uint16_t value) {
    return std::to_string(value);
}
