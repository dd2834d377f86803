/*
 * Starts a child process with a chosen environment, collects its output in a file, and makes sure
 * it is reaped exactly once. The constructor spawns; Wait() or, failing that, the destructor
 * collects the exit, with the reaped flag telling them apart. The file helpers let a test follow
 * the output while the child is still running.
 */
#include "support/posix/SpawnedProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The pointers borrow the strings' storage, so the vector must stay alive and unchanged until the
// spawn. The closing null is how posix_spawn finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::vector<std::string> EnvironmentWithPreload(const std::string& preload) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        // A match at position 0 means the entry sets that variable. Inherited settings are dropped
        // so that the ones added below are the sole entries of their name.
        if (variable.rfind("LD_PRELOAD=", 0) != 0 && variable.rfind("ASAN_OPTIONS=", 0) != 0) {
            environment.push_back(variable);
        }
    }
    environment.push_back("LD_PRELOAD=" + preload);
    environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    return environment;
}

SpawnedProgram::SpawnedProgram(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::string& outputPath, const std::string& preload,
                               const std::vector<std::string>& variables) {
    std::vector<std::string> environment;
    if (preload.empty()) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            environment.push_back(*entry);
        }
    } else {
        environment = EnvironmentWithPreload(preload);
    }
    environment.insert(environment.end(), variables.begin(), variables.end());
    // By convention the first argument is the program's own name; the caller's arguments follow
    // it.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // File actions run in the order added: descriptor 1 is already the output file here, so errors
    // share that file and its write position.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argp = Pointers(argv);
    std::vector<char*> envp = Pointers(environment);
    // The path is used as given, without a PATH search. An error leaves pid at -1, which
    // Started(), Wait() and the destructor take as no child.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

SpawnedProgram::~SpawnedProgram() {
    // Once reaped, the pid may belong to another process, so it must not be signalled. The waitpid
    // after the kill keeps a zombie from staying behind.
    if (pid > 0 && !reaped) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

int SpawnedProgram::Wait(uint32_t timeoutMs) {
    if (pid <= 0 || reaped) {
        return -1;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    // With WNOHANG, zero means the child is still running.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            reaped = true;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reaped = true;
    // A child ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

bool WaitForText(const std::string& path, const std::string& text, uint32_t timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The file is read anew each round, so text that arrives in pieces is found once it is
    // complete.
    while (ReadWholeFile(path).find(text) == std::string::npos) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
