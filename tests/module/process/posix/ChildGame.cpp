/*
 * Runs the game program as a child process and drives it over two pipes: each request is one line
 * on its standard input, each answer one line on its standard output. The game actions translate
 * to and from these lines. Closing the input pipe ends the child, and its exit status is then
 * kept.
 */
#include "ChildGame.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "../Hex.h"
#include "support/posix/SpawnedProgram.h"

namespace {

// Longer than any wait of the game program itself.
constexpr int kAnswerTimeoutMs = 30000;

}  // namespace

// If the spawn fails, child stays -1 and Started() is false, but the pipe ends are still kept for
// Finish to close.
ChildGame::ChildGame(const std::string& program, const std::string& preload) {
    int input[2];
    int output[2];
    if (pipe(input) != 0 || pipe(output) != 0) {
        return;
    }
    std::vector<std::string> environment = EnvironmentWithPreload(preload);
    // These pointers lead into the strings of environment, which must stay unchanged until
    // posix_spawn has returned.
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    // If the child kept the write end of its own input, it would never see that input end, and
    // Finish would wait forever.
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    const int result = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    // With this copy closed, a read of the answers returns 0 once the child is gone, instead of
    // waiting for the time-out.
    close(output[1]);
    toChild = input[1];
    fromChild = output[0];
    if (result == 0) {
        child = pid;
    }
}

ChildGame::~ChildGame() {
    Finish();
}

// The input is closed before waitpid, since the child exits only when its input ends. Each member
// is reset after use, so a second call, such as the destructor's, just returns the stored status.
int ChildGame::Finish() {
    if (toChild >= 0) {
        close(toChild);
        toChild = -1;
    }
    if (child > 0) {
        int status = 0;
        if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
            exitStatus = WEXITSTATUS(status);
        }
        child = -1;
    }
    if (fromChild >= 0) {
        close(fromChild);
        fromChild = -1;
    }
    return exitStatus;
}

std::string ChildGame::Command(const std::string& line) {
    if (toChild < 0) {
        return std::string();
    }
    const std::string text = line + "\n";
    if (write(toChild, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        return std::string();
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    std::size_t end;
    while ((end = pending.find('\n')) == std::string::npos) {
        // An answer may arrive in pieces; recomputing the time left makes them all share one
        // deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{fromChild, POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            return std::string();
        }
        char buffer[4096];
        const ssize_t got = read(fromChild, buffer, sizeof buffer);
        if (got <= 0) {
            return std::string();
        }
        pending.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string answer = pending.substr(0, end);
    pending.erase(0, end + 1);
    return answer;
}

std::string ChildGame::Connect(const std::string& address, uint16_t port) {
    const std::string answer = Command("connect " + address + " " + std::to_string(port));
    // "error ECONNREFUSED" becomes "ECONNREFUSED", the form RefusedName gives; "ok" and the empty
    // string of a failed exchange pass unchanged.
    return answer.rfind("error ", 0) == 0 ? answer.substr(6) : answer;
}

bool ChildGame::Send(const std::string& bytes) {
    return Command("send " + ToHex(bytes)) == "ok";
}

std::string ChildGame::ReceiveFrame() {
    const std::string answer = Command("frame");
    return answer.rfind("frame ", 0) == 0 ? FromHex(answer.substr(6)) : std::string();
}

void ChildGame::Close() {
    Command("close");
}

bool WaitForLoopbackListener(uint16_t port, uint32_t timeoutMs) {
    // /proc/net/tcp lists "local_address rem_address st" with the address in
    // hex as the kernel holds it; 0A is the listening state.
    char wanted[16];
    // The bytes 7F 00 00 01 read as a little-endian number give 0100007F, while the port is in
    // plain order: 6119 is 17E7.
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        // The first line holds the column titles.
        std::getline(table, line);
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (local == wanted && state == "0A") {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Gives 0 if the folder can't be read, as after Finish, when child is -1.
std::size_t ChildGame::OpenHandles() const {
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(child) + "/fd", error),
         end;
         !error && entry != end; entry.increment(error)) {
        ++count;
    }
    return count;
}
