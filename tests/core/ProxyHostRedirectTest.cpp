// Which connections to the proxy's port are relayed: only one a redirect
// announced, matched by the game socket's own address, once, and within ten
// seconds. Every other one is closed before a byte moves, no host bot hears
// of it, and the log sums such connections up at most every ten seconds.
#include <gtest/gtest.h>

#include "core/CGameRelay.h"
#include "core/RelayHarness.h"
#include "support/RedirectedConnect.h"
#include "support/SocketSetup.h"

namespace {

// Steps the host until the peer sees its connection closed.
bool ClosedByHost(RelayHarness& h, LoopbackPeer& peer) {
    return h.StepUntil([&] { return peer.WaitClosed(1); });
}

// A program connects to the proxy's port without any redirect.
void ExpectStrayClosedUnheard(RelayHarness& h) {
    LoopbackPeer stray;
    ASSERT_TRUE(stray.ConnectTo("127.0.0.1", h.listenPort));
    EXPECT_EQ(stray.ReceiveAvailable(1), "");
    EXPECT_TRUE(ClosedByHost(h, stray));
    EXPECT_EQ(h.host->GetRelay(), nullptr);
    EXPECT_FALSE(h.botListener.Accept(1).IsOpen()) << "the proxy contacted the host bot";
}

std::vector<std::string> StrayLines(const RelayHarness& h) {
    std::vector<std::string> lines;
    for (const std::string& line : h.LogMessages()) {
        if (line.find("that no game made") != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(ProxyHostRedirects, StrayConnectionsAreClosedUnheardAndSummedUpEveryTenSeconds) {
    RelayHarness h;
    ASSERT_NO_FATAL_FAILURE(ExpectStrayClosedUnheard(h));
    // The first one at once, so that a player looking finds it.
    EXPECT_EQ(StrayLines(h),
              std::vector<std::string>{"Closed 1 local connection that no game made"});
    for (int i = 0; i < 3; ++i) {
        ASSERT_NO_FATAL_FAILURE(ExpectStrayClosedUnheard(h));
    }
    h.clock.AdvanceMilliseconds(9999);
    h.Step();
    EXPECT_EQ(StrayLines(h).size(), 1u);
    h.clock.AdvanceMilliseconds(1);
    h.Step();
    EXPECT_EQ(StrayLines(h),
              (std::vector<std::string>{"Closed 1 local connection that no game made",
                                        "Closed 3 local connections that no game made"}));
    // Nothing more to say: no line for a quiet ten seconds.
    h.clock.AdvanceSeconds(20);
    h.Step();
    EXPECT_EQ(StrayLines(h).size(), 2u);

    // The game's own connection is relayed as ever.
    ASSERT_NO_FATAL_FAILURE(h.ConnectGame());
    h.game.Send(wire::BuildAction(1));
    EXPECT_EQ(h.NextBotPacket(), wire::BuildAction(1));
}

TEST(ProxyHostRedirects, ARedirectIsUsedOnceAndForgottenAfterTenSeconds) {
    const struct {
        uint32_t waitedMs;
        bool relayed;
    } cases[] = {{0, true}, {9999, true}, {10000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waitedMs);
        RelayHarness h;
        LoopbackPeer game;
        ASSERT_TRUE(game.BindLoopback());
        h.host->ExpectRedirect(game.LocalAddress(), MakeAddress("127.0.0.2", h.botListener.Port()));
        EXPECT_EQ(h.host->GetExpectedRedirectCount(), 1u);
        h.clock.AdvanceMilliseconds(c.waitedMs);
        ASSERT_TRUE(game.ConnectTo("127.0.0.1", h.listenPort));
        if (c.relayed) {
            ASSERT_TRUE(h.StepUntil([&] { return h.host->GetRelay() != nullptr; }));
            EXPECT_TRUE(h.botListener.Accept().IsOpen());
        } else {
            EXPECT_TRUE(ClosedByHost(h, game));
            EXPECT_EQ(h.host->GetRelay(), nullptr);
            EXPECT_FALSE(h.botListener.Accept(1).IsOpen()) << "the proxy contacted the host bot";
        }
        // Either way nothing of it is left for whatever connects next.
        EXPECT_EQ(h.host->GetExpectedRedirectCount(), 0u);
    }
}

TEST(ProxyHostRedirects, EachConnectionGoesToTheHostBotOfItsOwnRedirect) {
    RelayHarness h;
    LoopbackListener otherBot;
    ASSERT_TRUE(otherBot.Listen("127.0.0.2"));
    LoopbackPeer first;
    LoopbackPeer second;
    ASSERT_TRUE(first.BindLoopback());
    ASSERT_TRUE(second.BindLoopback());
    // Both announced before either connects; the later announcement must
    // not take the earlier connection.
    h.host->ExpectRedirect(first.LocalAddress(), MakeAddress("127.0.0.2", h.botListener.Port()));
    h.host->ExpectRedirect(second.LocalAddress(), MakeAddress("127.0.0.2", otherBot.Port()));
    ASSERT_TRUE(first.ConnectTo("127.0.0.1", h.listenPort));
    ASSERT_TRUE(h.StepUntil([&] { return h.host->GetRelay() != nullptr; }));
    EXPECT_TRUE(h.botListener.Accept().IsOpen());
    EXPECT_FALSE(otherBot.Accept(1).IsOpen());
    EXPECT_EQ(h.host->GetExpectedRedirectCount(), 1u);
}

TEST(ProxyHostRedirects, AFloodOfStraysDoesNotKeepTheGamesConnectionOut) {
    RelayHarness h;
    // More strays waiting than the listen backlog of 8 holds, as a program
    // connecting in a loop leaves them between two turns of the worker.
    std::vector<LoopbackPeer> strays(6);
    for (LoopbackPeer& stray : strays) {
        ASSERT_TRUE(stray.ConnectTo("127.0.0.1", h.listenPort));
    }
    LoopbackPeer game;
    ASSERT_TRUE(ConnectRedirected(*h.host, game, "127.0.0.2", h.botListener.Port()));
    // One turn takes them all: the game's relay exists at once.
    h.Step();
    EXPECT_NE(h.host->GetRelay(), nullptr);
    for (LoopbackPeer& stray : strays) {
        EXPECT_TRUE(ClosedByHost(h, stray));
    }
    EXPECT_TRUE(h.botListener.Accept().IsOpen());
    EXPECT_FALSE(h.botListener.Accept(1).IsOpen()) << "a stray reached the host bot";
}

}  // namespace
