// Which events of a relayed game raise an attention alert.
#include <gtest/gtest.h>

#include "core/RecordingAlertServices.h"
#include "core/RelayHarness.h"

namespace {

class RelayAlerts : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
        // Some other window is in front.
        alerts.foreground = reinterpret_cast<platform::WindowHandle>(0x10);
        alerts.gameWindow = reinterpret_cast<platform::WindowHandle>(0x20);
    }

    void BotSendsAndWaits(const ByteArray& packet) {
        h.bot.Send(packet);
        const std::size_t before = h.game.Pending().size();
        h.StepUntil([&] { return h.game.Pending().size() > before; });
    }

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
    alerts.gameWindow = nullptr;
    BotSendsAndWaits(wire::BuildGameStarted());
    EXPECT_EQ(alerts.threadsStarted, 1);
}

}  // namespace
