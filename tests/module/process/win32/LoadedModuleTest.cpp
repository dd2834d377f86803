// The Windows module at work: this program loads the hook library stand-in
// and the module DLL as the game has them, and a scripted host bot answers
// on loopback.
#include <gtest/gtest.h>

#include "../ScriptedHostBot.h"
#include "InProcessGame.h"

namespace {

TEST(LoadedModule, RedirectsAHostBotConnectAndTheGameSurvivesALinkBreak) {
    ASSERT_TRUE(LoadHookLibraryAndModule(HOOK_LIBRARY_PATH, MODULE_PATH));
    ASSERT_TRUE(WaitForProxy(kProxyPort));
    InProcessGame game;

    ExpectDirect(game, kHostBotAddress, 39999);
    ExpectDirect(game, "127.0.0.10", kHostBotPort);
    ExpectDirect(game, "127.0.0.1", kHostBotPort);
    EXPECT_EQ(game.Connect(kHostBotAddress, 39998), game.RefusedName());

    PlayProtectedGameAcrossALinkBreak(game);
}

}  // namespace
