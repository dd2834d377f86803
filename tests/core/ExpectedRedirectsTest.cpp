// The announced connects, as the game's thread and the worker meet in them:
// an announcement made while the worker is between its clock read and its
// look-up is young, never 49.7 days old.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/CExpectedRedirects.h"
#include "support/SocketSetup.h"
#include "util/Clock.h"

namespace {

// A millisecond clock that moves one tick per read and, at the worker's
// first read, lets the game's thread announce a connect. When the list is
// locked around the read, the announcement waits for the lock; the wait
// below is only how long the worker holds back for it.
class InterleavingClock {
public:
    static uint32_t Read() {
        const uint32_t now = ticks.fetch_add(1);
        if (armed.exchange(false)) {
            announced = std::async(std::launch::async, [] {
                redirects->Add(MakeAddress("127.0.0.1", 50002), MakeAddress("127.0.0.2", 40000));
            });
            announced.wait_for(std::chrono::milliseconds(500));
        }
        return now;
    }

    static std::atomic<uint32_t> ticks;
    static std::atomic<bool> armed;
    static CExpectedRedirects* redirects;
    static std::future<void> announced;
};

std::atomic<uint32_t> InterleavingClock::ticks{0};
std::atomic<bool> InterleavingClock::armed{false};
CExpectedRedirects* InterleavingClock::redirects = nullptr;
std::future<void> InterleavingClock::announced;

TEST(ExpectedRedirects, AnAnnouncementMadeAsTheWorkerLooksIsKept) {
    CExpectedRedirects redirects;
    InterleavingClock::redirects = &redirects;
    InterleavingClock::ticks = 5000;
    SetTickSource(&InterleavingClock::Read);
    redirects.Add(MakeAddress("127.0.0.1", 50001), MakeAddress("127.0.0.2", 40000));

    InterleavingClock::armed = true;
    platform::SocketAddress hostBot{};
    EXPECT_TRUE(redirects.Take(MakeAddress("127.0.0.1", 50001), &hostBot));
    InterleavingClock::announced.wait();

    EXPECT_EQ(redirects.Size(), 1u) << "the fresh announcement was dropped as expired";
    EXPECT_TRUE(redirects.Take(MakeAddress("127.0.0.1", 50002), &hostBot));
    SetTickSource(nullptr);
}

}  // namespace
