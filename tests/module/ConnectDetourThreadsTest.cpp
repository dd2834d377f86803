// The detour as the game's threads meet it: the host's worker loop runs on a
// thread of its own, one game thread connects to the host bot again and
// again, and another makes unrelated connects the whole time. Under
// ThreadSanitizer this is where a race between the detour and the worker
// shows.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/CProxyHost.h"
#include "module/CConnectHook.h"
#include "module/ConnectDetour.h"
#include "platform/Module.h"
#include "platform/Sockets.h"
#include "support/LocalPath.h"
#include "support/LoopbackPeer.h"
#include "support/LoopingThread.h"
#include "support/SocketSetup.h"
#include "support/TempDirectory.h"
#include "support/WaitUntil.h"
#include "support/WorkerHost.h"

namespace {

constexpr int kSessions = 10;
constexpr int kErrorConnectionRefused = 10061;

// A W3GS packet of no interest to the relay (W3GS_OUTGOING_ACTION).
const std::string kGameAction("\xF7\x26\x08\x00\x01\x02\x03\x04", 8);

// A connect by the game through the detour, on a fresh blocking socket;
// returns the socket (or an invalid one) and the connect's error number.
platform::SocketHandle ConnectThroughDetour(const std::string& address, uint16_t port, int* error) {
    platform::SocketHandle handle = platform::OpenSocket(platform::kSocketTypeStream);
    const platform::SocketAddress record = MakeAddress(address, port);
    const int result =
        ConnectDetour(static_cast<platform::NativeSocket>(handle), &record, sizeof record);
    *error = result == 0 ? 0 : platform::LastSocketError();
    if (result != 0) {
        platform::CloseSocket(handle);
        return platform::kInvalidSocket;
    }
    return handle;
}

TEST(ConnectDetourThreads, GameThreadsConnectWhileTheWorkerMakesAndEndsRelays) {
    // Loaded for good, as in the game.
    static const platform::ModuleHandle library =
        platform::LoadModuleFile(LocalPath(HOOK_LIBRARY_PATH));
    ASSERT_NE(library, nullptr);
    gConnectHook.store(new CConnectHook(&ConnectDetour));
    ASSERT_TRUE(gConnectHook.load()->IsInstalled());

    LoopbackListener bot;
    ASSERT_TRUE(bot.Listen("127.0.0.2", 40000));
    // On the ports host bots host their games on, so that each of these
    // connects is also a game the worker logs as unprotected.
    uint16_t closedPort = UnusedPort();
    for (int tries = 0; closedPort < 40000 && tries < 1000; ++tries) {
        closedPort = UnusedPort();
    }
    ASSERT_GE(closedPort, 40000);
    TempDirectory directory;
    ProxySettings settings;
    settings.listenPort = 0;
    settings.moduleDirectory = directory.WithSeparator();
    WorkerHost host(settings);
    ASSERT_TRUE(host->IsListening());

    // A game thread whose connects are none of the proxy's business: they
    // must reach the system unchanged, refused by the closed port.
    std::atomic<int> bystanderConnects{0};
    std::atomic<int> bystanderWrong{0};
    LoopingThread bystander([&] {
        int error = 0;
        const platform::SocketHandle handle = ConnectThroughDetour("127.0.0.1", closedPort, &error);
        if (handle != platform::kInvalidSocket || error != kErrorConnectionRefused) {
            ++bystanderWrong;
        }
        ++bystanderConnects;
    });

    // This thread is the game joining host-bot games one after another.
    for (int session = 0; session < kSessions; ++session) {
        SCOPED_TRACE(session);
        ASSERT_TRUE(WaitUntil([&] { return !host->IsRelayActive(); }));
        int error = 0;
        LoopbackPeer game(ConnectThroughDetour("127.0.0.2", 40000, &error));
        ASSERT_TRUE(game.IsOpen()) << error;
        platform::SetNonBlocking(game.Handle());
        // The relay reached the host bot the game wanted.
        LoopbackPeer botSide = bot.Accept();
        ASSERT_TRUE(botSide.IsOpen());
        ASSERT_TRUE(game.SendAll(kGameAction));
        EXPECT_EQ(botSide.ReceiveExactly(kGameAction.size()), kGameAction);
        game.Close();
        EXPECT_TRUE(botSide.WaitClosed());
    }

    bystander.Stop();
    host.StopWorker();
    CConnectHook* hook = gConnectHook.exchange(nullptr);
    hook->RemoveHook();
    delete hook;

    EXPECT_GT(bystanderConnects.load(), 0);
    EXPECT_EQ(bystanderWrong.load(), 0);
    // The game's threads handed the worker what it wrote: one line at first,
    // the repeats held back for a line a minute later.
    const std::string log = directory.ReadFile("Reconnect.log");
    const std::string first =
        "] Game to host bot 127.0.0.1:" + std::to_string(closedPort) + " not protected: ";
    const std::size_t at = log.find(first);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(first, at + 1), std::string::npos) << log;
}

}  // namespace
