// The fake game program in a process of its own, with the given libraries
// preloaded, driven line by line over pipes.
#pragma once

#include <sys/types.h>

#include <string>

#include "../GameEnd.h"

class ChildGame : public GameEnd {
public:
    // preload: the LD_PRELOAD list, as a player would write it.
    ChildGame(const std::string& program, const std::string& preload);
    // Ends the game's input and waits for it to exit.
    ~ChildGame() override;

    ChildGame(const ChildGame&) = delete;
    ChildGame& operator=(const ChildGame&) = delete;

    bool Started() const { return child > 0; }

    std::string Connect(const std::string& address, uint16_t port) override;
    bool Send(const std::string& bytes) override;
    std::string ReceiveFrame() override;
    void Close() override;
    std::string RefusedName() const override { return "ECONNREFUSED"; }
    // The entries of /proc/<pid>/fd.
    std::size_t OpenHandles() const override;

    // The game's exit status after its input ended; -1 if it did not exit
    // normally.
    int Finish();

private:
    std::string Command(const std::string& line);

    pid_t child = -1;
    int toChild = -1;
    int fromChild = -1;
    std::string pending;
    int exitStatus = -1;
};

// Whether something listens on 127.0.0.1:port, as the system lists its
// sockets; waits up to timeoutMs for it.
bool WaitForLoopbackListener(uint16_t port, uint32_t timeoutMs);
