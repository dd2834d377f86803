/*
 * Runs socat as a child process for as long as the object lives, then ends it with SIGTERM.
 */
#include "bench/Socat.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "bench/BenchPlan.h"

namespace bench {

Socat::Socat(uint16_t listenPort, uint16_t botPort) {
    const std::string from =
        "TCP4-LISTEN:" + std::to_string(listenPort) + ",bind=127.0.0.1,reuseaddr,nodelay";
    const std::string to =
        "TCP4:" + std::string(kBotAddress) + ":" + std::to_string(botPort) + ",nodelay";
    pid = fork();
    if (pid == 0) {
        execlp("socat", "socat", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
        // Reached only when execlp fails; _exit leaves the exit handlers and stdio buffers copied
        // from the parent alone.
        _exit(127);
    }
}

Socat::~Socat() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace bench
