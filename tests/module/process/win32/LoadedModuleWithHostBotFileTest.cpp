// The Windows module loaded from a folder that holds the operator's
// Reconnect.ini: only the file's host bots are redirected, each from its
// lowest port.
#include <gtest/gtest.h>

#include "../ScriptedHostBot.h"
#include "InProcessGame.h"
#include "ModuleFolder.h"

namespace {

TEST(LoadedModuleWithHostBotFile, RedirectsOnlyTheFilesHostBotsFromTheirLowestPorts) {
    const ModuleFolder folder(MODULE_FOLDER, MODULE_PATH,
                              "[HostBots]\r\n127.0.0.10\r\n127.0.0.11:40005\r\n");
    ASSERT_TRUE(LoadHookLibraryAndModule(HOOK_LIBRARY_PATH, folder.ModulePath()));
    ASSERT_TRUE(WaitForProxy(kProxyPort));
    ASSERT_TRUE(folder.WaitUntilListening(70000)) << folder.NewLogLines();
    InProcessGame game;
    ExpectDirect(game, kHostBotAddress, kHostBotPort);
    ExpectDirect(game, "127.0.0.10", 39999);
    ExpectDirect(game, "127.0.0.11", 40004);
    ExpectRelayed(game, "127.0.0.11", 40005);

    const std::string log = folder.NewLogLines();
    EXPECT_NE(
        log.find("] Host bots from Reconnect.ini: 2 host bots: 127.0.0.10 on ports 40000 and up, "
                 "127.0.0.11 on ports 40005 and up\r\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("] Connecting to remote server 127.0.0.11 on port 40005\r\n"),
              std::string::npos)
        << log;
}

}  // namespace
