// The Linux module at work in a process of its own: the fake game runs with
// the hook library stand-in and the module preloaded, as a player runs a
// program, and a scripted host bot answers on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../ScriptedHostBot.h"
#include "../StrayConnections.h"
#include "ChildGame.h"
#include "support/TempDirectory.h"

namespace {

// The host is published a moment after it starts listening; a connect in
// that moment would go direct.
constexpr auto kPublishSettle = std::chrono::milliseconds(200);
constexpr uint32_t kListenTimeoutMs = 10000;

// The module and a hook library side by side in a fresh folder, which is
// also where the module writes its log.
class ModuleFolder {
public:
    explicit ModuleFolder(const char* hookLibrary) {
        namespace fs = std::filesystem;
        fs::copy_file(MODULE_PATH, directory.Path() / "libreconnect.so");
        preload = (directory.Path() / "libreconnect.so").string();
        if (hookLibrary != nullptr) {
            fs::copy_file(hookLibrary, directory.Path() / "ravwc3.rav");
            preload = (directory.Path() / "ravwc3.rav").string() + " " + preload;
        }
    }

    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(directory.Path() / name, std::ios::binary) << bytes;
    }

    TempDirectory directory;
    std::string preload;
};

void WaitForProxy() {
    ASSERT_TRUE(WaitForLoopbackListener(kProxyPort, kListenTimeoutMs));
    std::this_thread::sleep_for(kPublishSettle);
}

TEST(PreloadedModule, RedirectsAHostBotConnectAndTheGameSurvivesALinkBreak) {
    ModuleFolder folder(HOOK_LIBRARY_PATH);
    ChildGame game(FAKE_GAME_PATH, folder.preload);
    ASSERT_TRUE(game.Started());
    ASSERT_NO_FATAL_FAILURE(WaitForProxy());

    ASSERT_NO_FATAL_FAILURE(ExpectDirect(game, kHostBotAddress, 39999));
    ASSERT_NO_FATAL_FAILURE(ExpectDirect(game, "127.0.0.10", kHostBotPort));
    ASSERT_NO_FATAL_FAILURE(ExpectDirect(game, "127.0.0.1", kHostBotPort));
    // The real connect's failure reaches the game as it is.
    EXPECT_EQ(game.Connect(kHostBotAddress, 39998), game.RefusedName());

    ASSERT_NO_FATAL_FAILURE(PlayProtectedGameAcrossALinkBreak(game));
    EXPECT_EQ(game.Finish(), 0);

    const std::string log = folder.directory.ReadFile("Reconnect.log");
    EXPECT_NE(log.find("] Connecting to remote server 127.0.0.2 on port 40000\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("] Reconnected to the game\r\n"), std::string::npos) << log;
}

TEST(PreloadedModule, RelaysOnlyTheGamesOwnConnectionAndClosesStrayOnesUnheard) {
    ModuleFolder folder(HOOK_LIBRARY_PATH);
    ChildGame game(FAKE_GAME_PATH, folder.preload);
    ASSERT_TRUE(game.Started());
    ASSERT_NO_FATAL_FAILURE(WaitForProxy());
    PlayStrayConnectionCases(game, [&] { return folder.directory.ReadFile("Reconnect.log"); });
    EXPECT_EQ(game.Finish(), 0);
}

// The game's connect to address:port went through the proxy: the join
// arrived and the proxy logged the host bot it connected to.
void ExpectRelayedAndLogged(ChildGame& game, const ModuleFolder& folder, const std::string& address,
                            uint16_t port) {
    ExpectRelayed(game, address, port);
    const std::string log = folder.directory.ReadFile("Reconnect.log");
    EXPECT_NE(log.find("] Connecting to remote server " + address + " on port " +
                       std::to_string(port) + "\r\n"),
              std::string::npos)
        << log;
}

TEST(PreloadedModule, RedirectsOnlyTheHostBotsOfTheOperatorsFileFromTheirLowestPorts) {
    ModuleFolder folder(HOOK_LIBRARY_PATH);
    folder.WriteFile("Reconnect.ini", "[HostBots]\r\n127.0.0.10\r\n127.0.0.11:40005\r\n");
    ChildGame game(FAKE_GAME_PATH, folder.preload);
    ASSERT_TRUE(game.Started());
    WaitForProxy();

    // A built-in host bot is no longer protected; the file's are, each from
    // its own lowest port.
    ExpectDirect(game, kHostBotAddress, kHostBotPort);
    ExpectDirect(game, "127.0.0.10", 39999);
    ExpectDirect(game, "127.0.0.11", 40004);
    ExpectRelayedAndLogged(game, folder, "127.0.0.11", 40005);
    EXPECT_EQ(game.Finish(), 0);
    EXPECT_NE(
        folder.directory.ReadFile("Reconnect.log")
            .find("] Host bots from Reconnect.ini: 2 host bots: 127.0.0.10 on ports 40000 and up, "
                  "127.0.0.11 on ports 40005 and up\r\n"),
        std::string::npos);
}

TEST(PreloadedModule, ABadOperatorsFileLeavesTheBuiltInHostBotsWithALogLine) {
    ModuleFolder folder(HOOK_LIBRARY_PATH);
    folder.WriteFile("Reconnect.ini", "[HostBots]\n127.0.0.10\n127.0.0.010\n");
    ChildGame game(FAKE_GAME_PATH, folder.preload);
    ASSERT_TRUE(game.Started());
    WaitForProxy();

    ExpectDirect(game, "127.0.0.10", kHostBotPort);
    ExpectRelayedAndLogged(game, folder, kHostBotAddress, kHostBotPort);
    EXPECT_EQ(game.Finish(), 0);
    EXPECT_NE(folder.directory.ReadFile("Reconnect.log")
                  .find("] Reconnect.ini line 3: an octet with a leading zero; using the "
                        "built-in test list, which protects no player's game\r\n"),
              std::string::npos);
}

TEST(PreloadedModule, AConnectBeforeTheHostIsPublishedGoesDirect) {
    // With the proxy's port taken its host logs the failure while it is being
    // built; a pipe in place of the log file holds it there, unpublished,
    // until the test reads the lines.
    LoopbackListener portTaken;
    ASSERT_TRUE(portTaken.Listen("127.0.0.1", kProxyPort));
    ModuleFolder folder(HOOK_LIBRARY_PATH);
    const std::filesystem::path logPath = folder.directory.Path() / "Reconnect.log";
    ASSERT_EQ(mkfifo(logPath.c_str(), 0600), 0);
    ChildGame game(FAKE_GAME_PATH, folder.preload);
    ASSERT_TRUE(game.Started());

    ASSERT_NO_FATAL_FAILURE(ExpectDirect(game, kHostBotAddress, kHostBotPort));

    // Each line opens the log anew (the host bots it protects, then the
    // failure). The pipe stays open for reading until the failure is read:
    // reopening it per line would lose a line written between the end of one
    // read and its close.
    const int logPipe = open(logPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(logPipe, 0);
    std::ostringstream log;
    const auto failureLineRead = [&log] {
        const std::size_t at = log.str().find("] Unable to listen");
        return at != std::string::npos && log.str().find("\r\n", at) != std::string::npos;
    };
    while (!failureLineRead()) {
        pollfd readable{logPipe, POLLIN, 0};
        ASSERT_EQ(poll(&readable, 1, static_cast<int>(kListenTimeoutMs)), 1)
            << "no log line for " << kListenTimeoutMs << " ms: " << log.str();
        char chunk[512];
        const ssize_t got = read(logPipe, chunk, sizeof chunk);
        ASSERT_GT(got, 0);
        log.write(chunk, got);
    }
    close(logPipe);
    EXPECT_NE(log.str().find("] Unable to listen on 127.0.0.1:6119"), std::string::npos)
        << log.str();
    EXPECT_EQ(game.Finish(), 0);
}

TEST(PreloadedModule, WithoutAUsableHookLibraryNothingIsRedirected) {
    const struct {
        const char* name;
        const char* hookLibrary;
    } cases[] = {
        {"no hook library", nullptr},
        {"hook library without ordinal10", HOOK_LIBRARY_NO10_PATH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleFolder folder(c.hookLibrary);
        ChildGame game(FAKE_GAME_PATH, folder.preload);
        ASSERT_TRUE(game.Started());
        ASSERT_NO_FATAL_FAILURE(WaitForProxy());
        ASSERT_NO_FATAL_FAILURE(ExpectDirect(game, kHostBotAddress, kHostBotPort));
        EXPECT_EQ(game.Finish(), 0);
    }
}

}  // namespace
