// The Windows module at work: this program loads the hook library stand-in
// and the module DLL as the game has them, and a scripted host bot answers
// on loopback.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../ScriptedHostBot.h"
#include "../StrayConnections.h"
#include "InProcessGame.h"

namespace {

// The module's log, next to the module's file.
std::string ReadLog() {
    const std::string module = MODULE_PATH;
    std::ifstream file(LocalPath(module.substr(0, module.rfind('/') + 1) + "Reconnect.log"),
                       std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

TEST(LoadedModule, RedirectsAHostBotConnectAndTheGameSurvivesALinkBreak) {
    const std::size_t logBefore = ReadLog().size();
    ASSERT_TRUE(LoadHookLibraryAndModule(HOOK_LIBRARY_PATH, MODULE_PATH));
    ASSERT_TRUE(WaitForProxy(kProxyPort));
    InProcessGame game;

    ASSERT_NO_FATAL_FAILURE(ExpectDirect(game, kHostBotAddress, 39999));
    ASSERT_NO_FATAL_FAILURE(ExpectDirect(game, "127.0.0.10", kHostBotPort));
    ASSERT_NO_FATAL_FAILURE(ExpectDirect(game, "127.0.0.1", kHostBotPort));
    EXPECT_EQ(game.Connect(kHostBotAddress, 39998), game.RefusedName());

    ASSERT_NO_FATAL_FAILURE(PlayProtectedGameAcrossALinkBreak(game));

    const std::string log = ReadLog().substr(logBefore);
    EXPECT_NE(log.find("] Connecting to remote server 127.0.0.2 on port 40000\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("] Reconnected to the game\r\n"), std::string::npos) << log;
}

TEST(LoadedModule, RelaysOnlyTheGamesOwnConnectionAndClosesStrayOnesUnheard) {
    const std::size_t logBefore = ReadLog().size();
    ASSERT_TRUE(LoadHookLibraryAndModule(HOOK_LIBRARY_PATH, MODULE_PATH));
    ASSERT_TRUE(WaitForProxy(kProxyPort));
    InProcessGame game;
    PlayStrayConnectionCases(game, [&] { return ReadLog().substr(logBefore); });
}

}  // namespace
