// The Windows module beside a Reconnect.ini with a bad line: the file is
// refused with one log line, and the built-in host bots (the tests' loopback
// list) stay protected.
#include <gtest/gtest.h>

#include "../ScriptedHostBot.h"
#include "InProcessGame.h"
#include "ModuleFolder.h"

namespace {

TEST(LoadedModuleWithBadHostBotFile, KeepsTheBuiltInHostBotsAndLogsTheBadLine) {
    const ModuleFolder folder(MODULE_FOLDER, MODULE_PATH,
                              "[HostBots]\r\n127.0.0.10\r\n127.0.0.10:40001\r\n");
    ASSERT_TRUE(LoadHookLibraryAndModule(HOOK_LIBRARY_PATH, folder.ModulePath()));
    ASSERT_TRUE(WaitForProxy(kProxyPort));
    ASSERT_TRUE(folder.WaitUntilListening(70000)) << folder.NewLogLines();
    InProcessGame game;
    ExpectDirect(game, "127.0.0.10", kHostBotPort);
    ExpectRelayed(game, kHostBotAddress, kHostBotPort);

    const std::string log = folder.NewLogLines();
    EXPECT_NE(log.find("] Reconnect.ini line 3: an address listed before; using the built-in "
                       "test list, which protects no player's game\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("] Connecting to remote server 127.0.0.2 on port 40000\r\n"),
              std::string::npos)
        << log;
}

}  // namespace
