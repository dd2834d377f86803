// The host as it runs in the game's process: its worker loop on a thread of
// its own, while other threads make the calls that the connect redirection
// makes. Under ThreadSanitizer this is where a race between the two shows.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/CProxyHost.h"
#include "net/CTCPServer.h"
#include "support/LoopbackPeer.h"
#include "support/LoopingThread.h"
#include "support/RedirectedConnect.h"
#include "support/TempDirectory.h"
#include "support/WaitUntil.h"
#include "support/WorkerHost.h"

namespace {

constexpr int kSessions = 12;

// A W3GS packet of no interest to the relay (W3GS_OUTGOING_ACTION).
const std::string kGameAction("\xF7\x26\x08\x00\x01\x02\x03\x04", 8);

TEST(ProxyHostThreads, RedirectionCallsRaceNothingWhileRelaysComeAndGo) {
    TempDirectory directory;
    LoopbackListener bot;
    ASSERT_TRUE(bot.Listen("127.0.0.2"));
    const uint32_t botAddress = platform::ParseIPv4("127.0.0.2");

    ProxySettings settings;
    settings.listenPort = 0;
    settings.hostBotAddresses = {botAddress};
    settings.moduleDirectory = directory.WithSeparator();
    WorkerHost host(settings);
    ASSERT_TRUE(host->IsListening());

    // Another game thread asks the redirection's questions the whole time.
    std::atomic<int> sawActive{0};
    std::atomic<int> sawIdle{0};
    std::atomic<int> wrongAnswers{0};
    LoopingThread asker([&] {
        CProxyHost* published = gProxyHost.load();
        if (published == nullptr) {
            return;
        }
        if (!published->IsHostBotDestination(botAddress, 40000) ||
            published->IsHostBotDestination(platform::ParseIPv4("127.0.0.1"), 40000)) {
            ++wrongAnswers;
        }
        if (published->GetListenServer()->GetSocketAddress()->port == 0) {
            ++wrongAnswers;
        }
        ++(published->IsRelayActive() ? sawActive : sawIdle);
        std::this_thread::yield();
    });

    // This thread is the game: a redirected connect, a packet, then it quits.
    for (int session = 0; session < kSessions; ++session) {
        SCOPED_TRACE(session);
        CProxyHost* published = gProxyHost.load();
        ASSERT_TRUE(published->IsHostBotDestination(botAddress, 40000));
        ASSERT_TRUE(WaitUntil([&] { return !published->IsRelayActive(); }));
        LoopbackPeer game;
        ASSERT_TRUE(ConnectRedirected(*published, game, "127.0.0.2", bot.Port()));

        // The relay reached the target this thread stored.
        LoopbackPeer botSide = bot.Accept();
        ASSERT_TRUE(botSide.IsOpen());
        EXPECT_TRUE(published->IsRelayActive());
        ASSERT_TRUE(game.SendAll(kGameAction));
        EXPECT_EQ(botSide.ReceiveExactly(kGameAction.size()), kGameAction);

        // On a busy machine the asker may not have run yet while a relay was
        // there; this one stays until the game leaves.
        EXPECT_TRUE(WaitUntil([&] { return sawActive.load() > 0; }));

        // The game leaves: the relay says so on its behalf and goes.
        game.Close();
        EXPECT_EQ(botSide.ReceiveExactly(8), std::string("\xF7\x21\x08\x00\x64\x00\x00\x00", 8));
        EXPECT_TRUE(botSide.WaitClosed());
        EXPECT_TRUE(WaitUntil([&] { return !published->IsRelayActive(); }));
        // Likewise the asker gets its turn while no relay is there: the next
        // connect waits for it.
        EXPECT_TRUE(WaitUntil([&] { return sawIdle.load() > 0; }));
    }

    host.StopWorker();
    asker.Stop();

    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_GT(sawActive.load(), 0);
    EXPECT_GT(sawIdle.load(), 0);
}

}  // namespace
