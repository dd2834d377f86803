// The connect detour over the real hook library stand-in, loaded into this
// program: which connects reach the proxy's server, and that everything else
// reaches the system's connect exactly as the caller made it.
#include <gtest/gtest.h>

#include <memory>

#include "core/CProxyHost.h"
#include "module/CConnectHook.h"
#include "module/ConnectDetour.h"
#include "platform/Module.h"
#include "platform/Sockets.h"
#include "support/LocalPath.h"
#include "support/LoopbackPeer.h"
#include "support/SocketSetup.h"
#include "support/TempDirectory.h"

namespace {

constexpr int kErrorConnectionRefused = 10061;

struct ConnectResult {
    int result;
    int error;
};

// A connect by the game: a fresh blocking socket through the detour.
class GameSocket {
public:
    GameSocket() : handle(platform::OpenSocket(platform::kSocketTypeStream)) {}
    ~GameSocket() {
        if (handle != platform::kInvalidSocket) {
            platform::CloseSocket(handle);
        }
    }

    ConnectResult ConnectThroughDetour(const void* address, int length) {
        const int result =
            ConnectDetour(static_cast<platform::NativeSocket>(handle), address, length);
        return {result, result == 0 ? 0 : platform::LastSocketError()};
    }
    ConnectResult ConnectTo(const std::string& address, uint16_t port) {
        const platform::SocketAddress record = MakeAddress(address, port);
        return ConnectThroughDetour(&record, sizeof record);
    }
    // The game binds its socket itself before connecting.
    bool BindTo(const std::string& address) {
        return platform::Bind(handle, MakeAddress(address, 0)) == 0;
    }
    ConnectResult ConnectUnhooked(const void* address, int length) {
        const int result = gConnectHook.load()->CallUnhookedConnect(
            static_cast<platform::NativeSocket>(handle), address, length);
        return {result, result == 0 ? 0 : platform::LastSocketError()};
    }

    // Hands the connected socket to a peer for sending and receiving.
    LoopbackPeer TakePeer() {
        platform::SetNonBlocking(handle);
        LoopbackPeer peer(handle);
        handle = platform::kInvalidSocket;
        return peer;
    }

private:
    platform::SocketHandle handle;
};

class ConnectDetourTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Loaded once and for good, as in the game.
        static const platform::ModuleHandle library =
            platform::LoadModuleFile(LocalPath(HOOK_LIBRARY_PATH));
        ASSERT_NE(library, nullptr);
    }

    void SetUp() override {
        gConnectHook.store(new CConnectHook(&ConnectDetour));
        ASSERT_TRUE(gConnectHook.load()->IsInstalled());
    }

    void TearDown() override {
        Unpublish();
        CConnectHook* hook = gConnectHook.exchange(nullptr);
        hook->RemoveHook();
        delete hook;
    }

    // A host on a free port with the build's host-bot list, published as the
    // worker publishes it.
    void Publish(const std::string& listenAddress = "127.0.0.1") {
        ProxySettings settings;
        settings.listenAddress = listenAddress;
        settings.listenPort = 0;
        settings.moduleDirectory = directory.WithSeparator();
        host = std::make_unique<CProxyHost>(nullptr, settings);
        gProxyHost.store(host.get());
    }

    void Unpublish() {
        gProxyHost.store(nullptr);
        host.reset();
    }

    // Turns the host's loop until it has a relay, or for about a second.
    bool HostMakesRelay() {
        for (int turn = 0; turn < 25; ++turn) {
            host->Update(20000);
            if (host->GetRelay() != nullptr) {
                return true;
            }
        }
        return false;
    }

    TempDirectory directory;
    std::unique_ptr<CProxyHost> host;
};

// The game's bytes reach the listener unchanged: no proxy is in between.
void ExpectReachedDirectly(GameSocket& game, LoopbackListener& bot) {
    LoopbackPeer atBot = bot.Accept();
    ASSERT_TRUE(atBot.IsOpen());
    LoopbackPeer atGame = game.TakePeer();
    ASSERT_TRUE(atGame.SendAll("HELLO"));
    EXPECT_EQ(atBot.ReceiveExactly(5), "HELLO");
}

TEST_F(ConnectDetourTest, OnlyHostBotsOnPort40000AndUpAreRedirectedToTheProxy) {
    // A connect on the game ports (40000 and up) to an address the list
    // lacks is a game the log calls unprotected; a listed host bot's lower
    // ports are not.
    const struct {
        const char* address;
        uint16_t port;
        bool redirected;
        bool loggedUnprotected;
    } cases[] = {
        {"127.0.0.2", 40000, true, false},  {"127.0.0.9", 65000, true, false},
        {"127.0.0.2", 39999, false, false}, {"127.0.0.1", 40000, false, true},
        {"127.0.0.10", 40000, false, true}, {"127.0.0.10", 39999, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + ":" + std::to_string(c.port));
        Publish();
        LoopbackListener bot;
        ASSERT_TRUE(bot.Listen(c.address, c.port));
        GameSocket game;
        const ConnectResult result = game.ConnectTo(c.address, c.port);
        EXPECT_EQ(result.result, 0);
        EXPECT_EQ(result.error, 0);
        if (c.redirected) {
            ASSERT_TRUE(HostMakesRelay());
            EXPECT_TRUE(host->IsRelayActive());
            // The relay goes where the game wanted to go.
            EXPECT_TRUE(bot.Accept().IsOpen());
            EXPECT_NE(directory.ReadFile("Reconnect.log")
                          .find("] Connecting to remote server " + std::string(c.address) +
                                " on port " + std::to_string(c.port) + "\r\n"),
                      std::string::npos);
        } else {
            ExpectReachedDirectly(game, bot);
            EXPECT_FALSE(HostMakesRelay());
        }
        EXPECT_EQ(directory.ReadFile("Reconnect.log")
                          .find("] Game to host bot " + std::string(c.address) + ":" +
                                std::to_string(c.port) + " not protected: not a listed host bot") !=
                      std::string::npos,
                  c.loggedUnprotected);
        Unpublish();
        std::filesystem::remove(directory.Path() / "Reconnect.log");
    }
}

TEST_F(ConnectDetourTest, WithoutAPublishedHostEveryConnectGoesDirect) {
    LoopbackListener bot;
    ASSERT_TRUE(bot.Listen("127.0.0.2", 40000));
    GameSocket game;
    EXPECT_EQ(game.ConnectTo("127.0.0.2", 40000).result, 0);
    ExpectReachedDirectly(game, bot);
}

TEST_F(ConnectDetourTest, AHostThatCouldNotListenGetsNoConnect) {
    // A documentation address: never local, so the bind fails.
    Publish("192.0.2.1");
    ASSERT_FALSE(host->IsListening());
    LoopbackListener bot;
    ASSERT_TRUE(bot.Listen("127.0.0.2", 40000));
    GameSocket game;
    EXPECT_EQ(game.ConnectTo("127.0.0.2", 40000).result, 0);
    ExpectReachedDirectly(game, bot);
    EXPECT_FALSE(HostMakesRelay());
    EXPECT_NE(directory.ReadFile("Reconnect.log")
                  .find("] Game to host bot 127.0.0.2:40000 not protected: the proxy could not "
                        "listen on 192.0.2.1:0"),
              std::string::npos);
}

TEST_F(ConnectDetourTest, WhileARelayIsActiveAHostBotConnectGoesDirect) {
    Publish();
    LoopbackListener bot;
    ASSERT_TRUE(bot.Listen("127.0.0.2", 40000));
    GameSocket first;
    ASSERT_EQ(first.ConnectTo("127.0.0.2", 40000).result, 0);
    ASSERT_TRUE(HostMakesRelay());
    LoopbackPeer relayLink = bot.Accept();
    ASSERT_TRUE(relayLink.IsOpen());

    LoopbackListener otherBot;
    ASSERT_TRUE(otherBot.Listen("127.0.0.3", 40000));
    GameSocket second;
    EXPECT_EQ(second.ConnectTo("127.0.0.3", 40000).result, 0);
    ExpectReachedDirectly(second, otherBot);
}

TEST_F(ConnectDetourTest,
       AGameSocketBoundBeforeItsConnectIsRelayedOnlyWhenItsConnectionCanBeKnown) {
    // Bound to any address, the connection to the proxy comes from 127.0.0.1
    // on the bound port; bound to another address it could not be told from
    // a stray, so the game goes to its host bot itself.
    const struct {
        const char* boundTo;
        bool redirected;
    } cases[] = {{"0.0.0.0", true}, {"127.0.0.1", true}, {"127.0.0.5", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boundTo);
        Publish();
        LoopbackListener bot;
        ASSERT_TRUE(bot.Listen("127.0.0.2", 40000));
        GameSocket game;
        ASSERT_TRUE(game.BindTo(c.boundTo));
        EXPECT_EQ(game.ConnectTo("127.0.0.2", 40000).result, 0);
        if (c.redirected) {
            ASSERT_TRUE(HostMakesRelay());
            EXPECT_TRUE(bot.Accept().IsOpen());
        } else {
            ExpectReachedDirectly(game, bot);
            EXPECT_FALSE(HostMakesRelay());
            EXPECT_NE(directory.ReadFile("Reconnect.log")
                          .find("] Game to host bot 127.0.0.2:40000 not protected: its socket is "
                                "bound to " +
                                std::string(c.boundTo) + "\r\n"),
                      std::string::npos);
        }
        Unpublish();
    }
}

TEST_F(ConnectDetourTest, ARefusedConnectReportsTheSystemsErrorUnchanged) {
    Publish();
    const uint16_t closedPort = 39998;
    GameSocket game;
    const ConnectResult result = game.ConnectTo("127.0.0.2", closedPort);
    EXPECT_EQ(result.result, -1);
    EXPECT_EQ(result.error, kErrorConnectionRefused);
}

TEST_F(ConnectDetourTest, RecordsThatAreNoWholeIPv4AddressPassThroughUnchanged) {
    Publish();
    platform::SocketAddress otherFamily = MakeAddress("127.0.0.2", 40000);
    otherFamily.family = 1;
    const platform::SocketAddress hostBot = MakeAddress("127.0.0.2", 40000);
    const struct {
        const char* name;
        const void* address;
        int length;
    } cases[] = {
        // No length with it: wine's own connect reads a null record of 16.
        {"null record", nullptr, 0},
        {"short record", &hostBot, 8},
        {"other family", &otherFamily, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameSocket viaDetour;
        GameSocket direct;
        const ConnectResult expected = direct.ConnectUnhooked(c.address, c.length);
        const ConnectResult got = viaDetour.ConnectThroughDetour(c.address, c.length);
        EXPECT_EQ(got.result, expected.result);
        EXPECT_EQ(got.error, expected.error);
        EXPECT_FALSE(HostMakesRelay());
    }
}

}  // namespace
