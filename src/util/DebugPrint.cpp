/*
 * Both overloads return at once; callers still evaluate the arguments they pass.
 */
#include "util/DebugPrint.h"

void DebugPrint(const char*, ...) {}

void DebugPrint(const std::string&) {}
