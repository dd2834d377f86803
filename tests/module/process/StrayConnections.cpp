#include "StrayConnections.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ScriptedHostBot.h"
#include "support/LoopbackPeer.h"
#include "support/WaitUntil.h"

namespace {

// A connection the proxy does make for a stray does so at once: by the
// time the stray is closed, the host bot would have seen it long before
// this wait ends.
constexpr uint32_t kNoContactWaitMs = 300;
// How long one awaited event (a log line, the relay's end) may take on a
// loaded machine.
constexpr uint32_t kEventWaitMs = 10000;
// Strays the flood has connected before the game connects among them.
constexpr int kStraysBeforeGame = 16;
// Strays the flood keeps open at once, as a program holding connections.
constexpr std::size_t kStraysHeld = 4;

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// A program connects to the proxy's port and waits: the proxy closes the
// connection without sending a byte, and the host bot hears nothing.
void ExpectStrayClosedUnheard(LoopbackListener& bot) {
    LoopbackPeer stray;
    ASSERT_TRUE(stray.ConnectTo("127.0.0.1", kProxyPort));
    EXPECT_EQ(ToHex(stray.ReceiveExactly(1)), "");
    EXPECT_TRUE(stray.WaitClosed());
    EXPECT_FALSE(bot.Accept(kNoContactWaitMs).IsOpen()) << "the proxy contacted the host bot";
}

// The game's own connection through the proxy, while the host bot listens:
// the join arrives, and the game then leaves. Returns once the relay ended.
void PlayGameAndLeave(GameEnd& game, LoopbackListener& bot,
                      const std::function<std::string()>& readLog) {
    const std::size_t leftBefore = Occurrences(readLog(), "] Local player disconnected");
    ASSERT_EQ(game.Connect(kHostBotAddress, kHostBotPort), "ok");
    LoopbackPeer link = bot.Accept();
    ASSERT_TRUE(link.IsOpen());
    const std::string join = Bytes({0xF7, 0x1E, 0x08, 0x00, 'J', 'O', 'I', 'N'});
    ASSERT_TRUE(game.Send(join));
    EXPECT_EQ(ToHex(ReceiveFrame(link)), ToHex(join));
    game.Close();
    EXPECT_TRUE(WaitUntil(
        [&] { return Occurrences(readLog(), "] Local player disconnected") > leftBefore; },
        kEventWaitMs));
    EXPECT_TRUE(link.WaitClosed());
}

}  // namespace

void PlayStrayConnectionCases(GameEnd& game, const std::function<std::string()>& readLog) {
    LoopbackListener bot;
    ASSERT_TRUE(bot.Listen(kHostBotAddress, kHostBotPort));

    {
        SCOPED_TRACE("a stray before any redirect");
        ASSERT_NO_FATAL_FAILURE(ExpectStrayClosedUnheard(bot));
        // The first stray is reported at once.
        EXPECT_TRUE(WaitUntil(
            [&] {
                return readLog().find("] Closed 1 local connection that no game made\r\n") !=
                       std::string::npos;
            },
            kEventWaitMs))
            << readLog();
        EXPECT_EQ(readLog().find("] Connecting to remote server"), std::string::npos) << readLog();
        ASSERT_NO_FATAL_FAILURE(PlayGameAndLeave(game, bot, readLog));
    }
    {
        SCOPED_TRACE("a stray after a relay ended");
        ASSERT_NO_FATAL_FAILURE(ExpectStrayClosedUnheard(bot));
        ASSERT_NO_FATAL_FAILURE(PlayGameAndLeave(game, bot, readLog));
    }
    {
        SCOPED_TRACE("a flood of strays while the game connects");
        std::atomic<int> strays{0};
        std::atomic<bool> stop{false};
        const auto start = std::chrono::steady_clock::now();
        std::thread flood([&] {
            std::vector<LoopbackPeer> held(kStraysHeld);
            for (std::size_t next = 0; !stop.load(); next = (next + 1) % held.size()) {
                held[next].Reset();
                if (held[next].ConnectTo("127.0.0.1", kProxyPort, 1000)) {
                    ++strays;
                }
            }
        });
        EXPECT_TRUE(WaitUntil([&] { return strays.load() >= kStraysBeforeGame; }, kEventWaitMs));
        const std::size_t linesBefore = Occurrences(readLog(), "that no game made");
        PlayGameAndLeave(game, bot, readLog);
        stop = true;
        flood.join();
        EXPECT_FALSE(bot.Accept(kNoContactWaitMs).IsOpen()) << "the proxy contacted the host bot";
        // Many strays, a line every ten seconds at most (and one for the
        // count still open when the flood began).
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        const std::size_t lines = Occurrences(readLog(), "that no game made") - linesBefore;
        EXPECT_LE(lines, static_cast<std::size_t>(seconds / 10 + 2)) << strays.load() << " strays";
    }
}
