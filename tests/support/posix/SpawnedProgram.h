// A program in a process of its own, its output going to a file, optionally
// with libraries preloaded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The environment of this process with LD_PRELOAD set to preload. In a
// sanitizer build the preloaded libraries come before the sanitizer runtime,
// which must then not insist on coming first.
std::vector<std::string> EnvironmentWithPreload(const std::string& preload);

class SpawnedProgram {
public:
    // An empty preload leaves LD_PRELOAD as this process has it; variables
    // ("NAME=value") are added to the environment.
    SpawnedProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& outputPath, const std::string& preload = "",
                   const std::vector<std::string>& variables = {});
    // Kills the program if it still runs.
    ~SpawnedProgram();

    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    bool Started() const { return pid > 0; }
    // Waits up to timeoutMs for the exit; its status, or -1 when it did not
    // exit normally in time (it is killed then).
    int Wait(uint32_t timeoutMs);

private:
    pid_t pid = -1;
    bool reaped = false;
};

// Waits up to timeoutMs until the file holds the text.
bool WaitForText(const std::string& path, const std::string& text, uint32_t timeoutMs);

std::string ReadWholeFile(const std::string& path);
