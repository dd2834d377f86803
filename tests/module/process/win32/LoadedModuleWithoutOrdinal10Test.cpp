// A hook library that lacks "ordinal10": the module installs nothing, and the
// game's connects to host bots go direct.
#include <gtest/gtest.h>

#include "../ScriptedHostBot.h"
#include "InProcessGame.h"

namespace {

TEST(LoadedModuleWithoutOrdinal10, NothingIsRedirected) {
    ASSERT_TRUE(LoadHookLibraryAndModule(HOOK_LIBRARY_PATH, MODULE_PATH));
    ASSERT_TRUE(WaitForProxy(kProxyPort));
    InProcessGame game;
    ASSERT_NO_FATAL_FAILURE(ExpectDirect(game, kHostBotAddress, kHostBotPort));
}

}  // namespace
