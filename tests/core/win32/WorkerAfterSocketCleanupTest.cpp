// The worker loop in a game that calls WSACleanup more often than WSAStartup:
// every select then fails at once, and the loop must still wait out its
// 20 ms instead of spinning at a whole core.
#include <gtest/gtest.h>

#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <cstdint>

#include "core/CProxyHost.h"
#include "core/ProxySettings.h"
#include "support/TempDirectory.h"

namespace {

// How long the worker's CPU time is watched (ms), and the most it may use:
// 1 % of one core. Waited out, the loop takes about 0.2 % on a desktop and a
// few times that under emulation; spinning, it takes nearly 100 %.
constexpr DWORD kWatchMilliseconds = 3000;
constexpr double kMostCpuShare = 0.01;

DWORD WINAPI RunWorker(LPVOID host) {
    while (!static_cast<CProxyHost*>(host)->Update(20000)) {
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

    const HANDLE worker = CreateThread(nullptr, 0, RunWorker, &host, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    Sleep(200);
    const uint64_t cpuBefore = CpuTime(worker);
    const ULONGLONG wallBefore = GetTickCount64();
    Sleep(kWatchMilliseconds);
    const uint64_t cpu = CpuTime(worker) - cpuBefore;
    const ULONGLONG wall = GetTickCount64() - wallBefore;
    host.RequestStop();
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);

    const double share = static_cast<double>(cpu) / (static_cast<double>(wall) * 10000.0);
    EXPECT_LT(share, kMostCpuShare)
        << "the worker used " << cpu / 10000 << " ms of CPU in " << wall << " ms";
}

}  // namespace
