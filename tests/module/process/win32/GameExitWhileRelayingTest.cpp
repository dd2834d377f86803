// Game processes that end while the proxy relays their connection, one after
// another: each exit, with the worker killed wherever it was, must go
// cleanly, without a crash or a hang and with the game's own exit code.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/LocalPath.h"
#include "support/LoopbackPeer.h"

namespace {

constexpr int kGames = 12;
// No progress for this long fails the run (ms).
constexpr uint32_t kStallMs = 30000;
// The host bot's empty time slot, sent to the game until it is gone.
const std::string kTimeSlot("\xF7\x0C\x06\x00\x00\x00", 6);
const std::string kAction("\xF7\x26\x05\x00\x01", 5);

class GameProcess {
public:
    explicit GameProcess(const std::string& program) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        std::string commandLine = "\"" + program + "\"";
        started = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0,
                                 nullptr, nullptr, &startup, &info) != FALSE;
    }
    ~GameProcess() {
        if (started) {
            if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(info.hProcess, 1);
            }
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
        }
    }
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    bool Started() const { return started; }
    // The exit code, or -1 when the process has not ended in time.
    long WaitForExit(uint32_t timeoutMs) {
        DWORD code = 0;
        if (WaitForSingleObject(info.hProcess, timeoutMs) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(info.hProcess, &code)) {
            return -1;
        }
        return static_cast<long>(code);
    }

private:
    PROCESS_INFORMATION info{};
    bool started = false;
};

TEST(GameExitWhileRelaying, EveryExitIsCleanWithTheGamesExitCode) {
    LoopbackListener bot;
    ASSERT_TRUE(bot.Listen("127.0.0.2", 40000));
    for (int game = 0; game < kGames; ++game) {
        SCOPED_TRACE(game);
        GameProcess process(LocalPath(EXITING_GAME_PATH));
        ASSERT_TRUE(process.Started());
        // The proxy's connection for the game's.
        LoopbackPeer relay = bot.Accept(kStallMs);
        ASSERT_TRUE(relay.IsOpen()) << "exit code " << process.WaitForExit(0);
        ASSERT_EQ(relay.ReceiveExactly(kAction.size(), kStallMs), kAction);
        // Time slots while the game is there: it exits on the first one.
        const ULONGLONG since = GetTickCount64();
        long exitCode = -1;
        while ((exitCode = process.WaitForExit(1)) == -1 && GetTickCount64() - since < kStallMs) {
            relay.SendAll(kTimeSlot, 1);
        }
        // 0: the game's ExitProcess; -1: it hung; any other: a crash, or the
        // step the game stopped at (see ExitingGame.cpp).
        EXPECT_EQ(exitCode, 0);
    }
}

}  // namespace
