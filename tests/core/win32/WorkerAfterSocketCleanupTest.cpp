// The worker loop in a game that calls WSACleanup more often than WSAStartup:
// every select then fails at once, and the loop must still wait out its
// 20 ms instead of spinning at a whole core.
#include <gtest/gtest.h>

#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "core/CProxyHost.h"
#include "core/ProxySettings.h"
#include "support/TempDirectory.h"

namespace {

// How long the worker is watched (ms). Each turn of its loop waits once
// for 20 ms, so it turns at most 50 times a second; spinning, it turns
// thousands of times. The turns are counted because a CPU share is not
// robust: under emulation on a busy host the guest charges the worker with
// time it spent preempted (about 9 % of a core for the waiting loop), while
// a spinning loop on a saturated host may get only 6 %.
constexpr DWORD kWatchMilliseconds = 3000;
constexpr double kMostTurnsPerSecond = 60.0;

struct Worker {
    CProxyHost* host;
    std::atomic<uint32_t> turns{0};
};

DWORD WINAPI RunWorker(LPVOID raw) {
    Worker* worker = static_cast<Worker*>(raw);
    while (!worker->host->Update(20000)) {
        worker->turns.fetch_add(1);
    }
    return 0;
}

// User and kernel time of the thread so far, in 100 ns units.
uint64_t CpuTime(HANDLE thread) {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) {
        return 0;
    }
    const auto ticks = [](const FILETIME& time) {
        return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    };
    return ticks(kernel) + ticks(user);
}

// Ends the socket library as often as it was started, and starts it again as
// often when it goes, for the tests that follow in this program.
class SocketLibraryEnded {
public:
    SocketLibraryEnded() {
        while (WSACleanup() == 0) {
            ++ended;
        }
        lastError = WSAGetLastError();
    }
    ~SocketLibraryEnded() {
        WSADATA data;
        for (int i = 0; i < ended; ++i) {
            WSAStartup(MAKEWORD(2, 2), &data);
        }
    }
    SocketLibraryEnded(const SocketLibraryEnded&) = delete;
    SocketLibraryEnded& operator=(const SocketLibraryEnded&) = delete;

    int ended = 0;
    int lastError = 0;
};

TEST(WorkerAfterSocketCleanup, WaitsOutEveryFailedWaitInsteadOfSpinning) {
    TempDirectory directory;
    ProxySettings settings;
    settings.listenPort = 0;
    settings.moduleDirectory = directory.WithSeparator();
    CProxyHost host(nullptr, settings);
    ASSERT_TRUE(host.IsListening());

    SocketLibraryEnded library;
    ASSERT_GT(library.ended, 0);
    ASSERT_EQ(library.lastError, WSANOTINITIALISED);

    Worker work{&host};
    const HANDLE worker = CreateThread(nullptr, 0, RunWorker, &work, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    Sleep(200);
    const uint32_t turnsBefore = work.turns.load();
    const uint64_t cpuBefore = CpuTime(worker);
    const ULONGLONG wallBefore = GetTickCount64();
    Sleep(kWatchMilliseconds);
    const uint32_t turns = work.turns.load() - turnsBefore;
    const uint64_t cpu = CpuTime(worker) - cpuBefore;
    const ULONGLONG wall = GetTickCount64() - wallBefore;
    host.RequestStop();
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);

    const double turnsPerSecond = turns * 1000.0 / static_cast<double>(wall);
    EXPECT_LT(turnsPerSecond, kMostTurnsPerSecond)
        << turns << " turns and " << cpu / 10000 << " ms of CPU in " << wall << " ms";
}

}  // namespace
