// Which events of a relayed game raise an attention alert.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/RecordingAlertServices.h"
#include "core/RelayHarness.h"

namespace {

// Connects a game through the relay and then puts another window in front, so that an alert is
// due. The recorder runs the alert's thread body inside StartThread, so its sounds are on record
// as soon as the packet that raised it has been handled.
class RelayAlerts : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
        // Some other window is in front.
        alerts.foreground = reinterpret_cast<platform::WindowHandle>(0x10);
        // Both handles are made up, with no real window behind them; their being unequal is what
        // puts the game in the background.
        alerts.gameWindow = reinterpret_cast<platform::WindowHandle>(0x20);
    }

    // Steps the relay until more bytes wait at the game. The connection keeps order, so by then
    // the packets the bot sent earlier have been read too.
    void BotSendsAndWaits(const ByteArray& packet) {
        h.bot.Send(packet);
        const std::size_t before = h.game.Pending().size();
        h.StepUntil([&] { return h.game.Pending().size() > before; });
    }

    // Declared before the harness, which is given its address: members are destroyed in reverse
    // order, so the relay goes first.
    RecordingAlertServices alerts;
    RelayHarness h{&alerts};
};

TEST_F(RelayAlerts, GameStartInTheBackgroundSoundsTheHorn) {
    BotSendsAndWaits(wire::BuildGameStarted());
    EXPECT_EQ(alerts.sounds, std::vector<std::string>{h.directory.WithSeparator() + "Horn.wav"});
    EXPECT_EQ(alerts.searchedTitle, "Warcraft III");
    EXPECT_TRUE(h.LogHas("Window is not active, playing sound"));
    // Without a handshake answer the protection line is not logged.
    EXPECT_FALSE(h.LogHas("Game started, disconnect protection enabled"));
}

TEST_F(RelayAlerts, HostBotRequestSoundsTheSentryWardAndSilencesTheGameStart) {
    h.bot.Send(wire::BuildHandshakeAnswer(h.resumeListener.Port(), 7, 1, 2));
    // The request is sent before the start, so the start finds it already made and adds no horn:
    // one sound in all.
    h.bot.Send(wire::BuildAlert());
    BotSendsAndWaits(wire::BuildGameStarted());
    EXPECT_EQ(alerts.sounds,
              std::vector<std::string>{h.directory.WithSeparator() + "SentryWard.wav"});
    EXPECT_TRUE(h.LogHas("Game started, disconnect protection enabled"));
}

TEST_F(RelayAlerts, NothingSoundsWhileTheGameWindowIsInFrontButTheRequestIsRemembered) {
    alerts.foreground = alerts.gameWindow;
    h.bot.Send(wire::BuildAlert());
    BotSendsAndWaits(wire::BuildGameStarted());
    EXPECT_TRUE(alerts.sounds.empty());
    EXPECT_FALSE(h.LogHas("Window is not active, playing sound"));

    // The game goes to the background: a start now stays silent (the request
    // came first), a new request sounds.
    alerts.foreground = nullptr;
    BotSendsAndWaits(wire::BuildGameStarted());
    EXPECT_TRUE(alerts.sounds.empty());
    h.bot.Send(wire::BuildAlert());
    EXPECT_TRUE(h.StepUntil([&] { return alerts.sounds.size() == 1; }));
}

TEST_F(RelayAlerts, NoGameWindowAtAllCountsAsBackground) {
    alerts.foreground = nullptr;
    // Both handles are null and therefore equal, so comparing them alone would take the game to be
    // in front.
    alerts.gameWindow = nullptr;
    BotSendsAndWaits(wire::BuildGameStarted());
    EXPECT_EQ(alerts.threadsStarted, 1);
}

// Alert threads that run only when the test lets them: an alert still
// blinking while the next request comes.
class HeldAlertServices : public RecordingAlertServices {
public:
    // Answers as if the thread were running, so the alert counts as unfinished until RunHeld runs
    // its body.
    bool StartThread(platform::ThreadEntry entry, void* argument) override {
        ++threadsStarted;
        held.push_back({entry, argument});
        return true;
    }
    void RunHeld() {
        for (const auto& thread : held) {
            thread.first(thread.second);
        }
        held.clear();
    }

private:
    std::vector<std::pair<platform::ThreadEntry, void*>> held;
};

TEST(RelayAlertFlood, RequestsWhileAnAlertRunsStartNoThreadAndWriteNoLine) {
    HeldAlertServices alerts;
    alerts.foreground = reinterpret_cast<platform::WindowHandle>(0x10);
    alerts.gameWindow = reinterpret_cast<platform::WindowHandle>(0x20);
    RelayHarness h{&alerts};
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    const auto soundLines = [&] {
        const std::vector<std::string> log = h.LogMessages();
        return std::count(log.begin(), log.end(), "Window is not active, playing sound");
    };
    const auto flood = [&](int requests) {
        for (int i = 0; i < requests; ++i) {
            h.bot.Send(wire::BuildAlert());
        }
        // The ping goes last as a marker: once it reaches the game, the relay has read the
        // requests before it.
        h.bot.Send(wire::BuildPing());
        ASSERT_TRUE(h.StepUntil([&] { return !h.game.Pending().empty(); }));
        // Otherwise the next flood would find the old ping and stop waiting at once.
        h.game.Pending().clear();
    };

    ASSERT_NO_FATAL_FAILURE(flood(1000));
    // The first request starts the alert and the other 999 meet it still running.
    EXPECT_EQ(alerts.threadsStarted, 1);
    EXPECT_EQ(soundLines(), 1);

    // Once it has ended, the next request blinks again.
    alerts.RunHeld();
    ASSERT_NO_FATAL_FAILURE(flood(3));
    EXPECT_EQ(alerts.threadsStarted, 2);
    EXPECT_EQ(soundLines(), 2);
    alerts.RunHeld();
}

}  // namespace
