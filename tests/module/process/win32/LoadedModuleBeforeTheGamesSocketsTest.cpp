// The module in a game that loads it before it starts the socket library,
// and that later ends the library once more than it started it: the proxy
// keeps its own start of the library, so the game stays protected.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "../ScriptedHostBot.h"
#include "InProcessGame.h"
#include "platform/Sockets.h"

namespace {

TEST(LoadedModuleBeforeTheGamesSockets, ProtectsGamesWhenTheGameStartsTheLibraryLateOrEndsItTwice) {
    // This program's start has started the library; the game here has not
    // yet, so it is ended as often as it was started.
    int ended = 0;
    while (WSACleanup() == 0) {
        ++ended;
    }
    ASSERT_GT(ended, 0);
    ASSERT_TRUE(LoadHookLibraryAndModule(HOOK_LIBRARY_PATH, MODULE_PATH));
    ASSERT_TRUE(WaitForProxy(kProxyPort));
    ASSERT_TRUE(platform::StartSocketLibrary());
    InProcessGame game;
    {
        SCOPED_TRACE("the game started the socket library after loading the module");
        ASSERT_NO_FATAL_FAILURE(PlayProtectedGameAcrossALinkBreak(game));
    }

    // Its one start ended twice, then started again for the next game.
    game.Close();
    platform::StopSocketLibrary();
    platform::StopSocketLibrary();
    ASSERT_TRUE(platform::StartSocketLibrary());
    {
        SCOPED_TRACE("the game ended the socket library once more than it started it");
        ASSERT_NO_FATAL_FAILURE(PlayProtectedGameAcrossALinkBreak(game));
    }
}

}  // namespace
