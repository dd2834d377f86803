// The module in a game that loads it before it starts the socket library,
// and that later ends the library once more than it started it: the proxy
// keeps its own start of the library, so the game stays protected.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../ScriptedHostBot.h"
#include "InProcessGame.h"
#include "platform/Sockets.h"
#include "support/LocalPath.h"
#include "support/WaitUntil.h"

namespace {

// Games ended so far, by the summary line the module logs beside itself when
// a relay ends.
std::size_t GamesOver() {
    const std::filesystem::path log =
        std::filesystem::u8path(LocalPath(MODULE_PATH)).parent_path() / "Reconnect.log";
    std::ifstream file(log, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    const std::string text = content.str();
    std::size_t count = 0;
    for (std::size_t at = text.find("] Game over:"); at != std::string::npos;
         at = text.find("] Game over:", at + 1)) {
        ++count;
    }
    return count;
}

TEST(LoadedModuleBeforeTheGamesSockets, ProtectsGamesWhenTheGameStartsTheLibraryLateOrEndsItTwice) {
    // This program's start has started the library; the game here has not
    // yet, so it is ended as often as it was started.
    int ended = 0;
    while (WSACleanup() == 0) {
        ++ended;
    }
    ASSERT_GT(ended, 0);
    const std::size_t gamesBefore = GamesOver();
    ASSERT_TRUE(LoadHookLibraryAndModule(HOOK_LIBRARY_PATH, MODULE_PATH));
    ASSERT_TRUE(WaitForProxy(kProxyPort));
    ASSERT_TRUE(platform::StartSocketLibrary());
    InProcessGame game;
    {
        SCOPED_TRACE("the game started the socket library after loading the module");
        ASSERT_NO_FATAL_FAILURE(PlayProtectedGameAcrossALinkBreak(game));
    }

    // Its one start ended twice, then started again for the next game. While
    // the first game's relay runs, a new game goes to its host bot directly:
    // the next starts once the proxy has ended the first.
    game.Close();
    ASSERT_TRUE(WaitUntil([&] { return GamesOver() > gamesBefore; }, 30000));
    platform::StopSocketLibrary();
    platform::StopSocketLibrary();
    ASSERT_TRUE(platform::StartSocketLibrary());
    {
        SCOPED_TRACE("the game ended the socket library once more than it started it");
        ASSERT_NO_FATAL_FAILURE(PlayProtectedGameAcrossALinkBreak(game));
    }
}

}  // namespace
