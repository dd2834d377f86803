// Detach while the game's threads are inside the connect redirection: the
// worker ends and destroys its host, and no game thread may meet it freed.
// Under ThreadSanitizer a host freed under the redirection shows as a race.
#include <gtest/gtest.h>

#include <atomic>

#include "core/CProxyHost.h"
#include "module/CConnectHook.h"
#include "module/ConnectDetour.h"
#include "module/ModuleLifetime.h"
#include "platform/Clock.h"
#include "platform/Module.h"
#include "platform/Sockets.h"
#include "platform/Thread.h"
#include "support/LocalPath.h"
#include "support/LoopbackPeer.h"
#include "support/LoopingThread.h"
#include "support/SocketSetup.h"
#include "support/WaitUntil.h"

namespace {

constexpr int kRounds = 10;
constexpr int kGameThreads = 3;
// The worker's host listens on the proxy's fixed port.
constexpr uint16_t kProxyPort = 6119;
// How long the game threads connect before and after detach (ms).
constexpr uint32_t kConnectingMs = 30;

// A game connect through the redirection to a port host bots host games on,
// at an address no host bot has: the redirection looks it up in the host and
// notes it as an unprotected game, then the system refuses it.
void ConnectElsewhere(uint16_t closedPort) {
    const platform::SocketHandle handle = platform::OpenSocket(platform::kSocketTypeStream);
    const platform::SocketAddress record = MakeAddress("127.0.0.1", closedPort);
    ConnectDetour(static_cast<platform::NativeSocket>(handle), &record, sizeof record);
    platform::CloseSocket(handle);
}

// The host's destructor closes its listener: the port is free again.
bool ProxyPortFree() {
    LoopbackListener listener;
    return listener.Listen("127.0.0.1", kProxyPort);
}

TEST(ModuleDetachThreads, NeverFreesTheHostUnderAGameThreadInTheRedirection) {
    static const platform::ModuleHandle library =
        platform::LoadModuleFile(LocalPath(HOOK_LIBRARY_PATH));
    ASSERT_NE(library, nullptr);
    uint16_t closedPort = UnusedPort();
    for (int tries = 0; closedPort < 40000 && tries < 1000; ++tries) {
        closedPort = UnusedPort();
    }
    ASSERT_GE(closedPort, 40000);

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(WaitUntil(ProxyPortFree));
        gConnectHook.store(new CConnectHook(&ConnectDetour));
        ASSERT_TRUE(platform::StartDetachedThread(&WorkerThreadMain, platform::ThisModule()));
        ASSERT_TRUE(WaitUntil([] { return gProxyHost.load() != nullptr; }));
        {
            std::atomic<int> connects{0};
            const auto game = [&] {
                ConnectElsewhere(closedPort);
                ++connects;
            };
            LoopingThread games[kGameThreads] = {LoopingThread(game), LoopingThread(game),
                                                 LoopingThread(game)};
            ASSERT_TRUE(WaitUntil([&] { return connects.load() > kGameThreads; }));
            platform::SleepMilliseconds(kConnectingMs);
            ModuleDetach(false);
            // Detach waits a bounded time for the worker; a busy machine may
            // make it take longer.
            EXPECT_TRUE(WaitUntil([] { return gProxyHost.load() == nullptr; }));
            platform::SleepMilliseconds(kConnectingMs);
        }
        // Kept by detach for threads inside the redirection; these are done.
        delete gConnectHook.exchange(nullptr);
    }
    EXPECT_TRUE(WaitUntil(ProxyPortFree));
}

}  // namespace
