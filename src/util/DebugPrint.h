// Diagnostic sink. The texts handed to it are fixed so a debugging build can
// show them, but a release discards them: nothing is formatted or written.
#pragma once

#include <string>

void DebugPrint(const char* format, ...);
void DebugPrint(const std::string& text);
