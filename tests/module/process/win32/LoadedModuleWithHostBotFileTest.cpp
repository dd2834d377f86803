// The Windows module loaded from a folder that holds the operator's
// Reconnect.ini: only the file's host bots are redirected, each from its
// lowest port.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../ScriptedHostBot.h"
#include "InProcessGame.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

TEST(LoadedModuleWithHostBotFile, RedirectsOnlyTheFilesHostBotsFromTheirLowestPorts) {
    // The module stays loaded until this program ends, so its folder is one
    // of the build tree's, made afresh on every run.
    const std::filesystem::path folder = LocalPath(MODULE_FOLDER);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(LocalPath(MODULE_PATH), folder / "reconnect.dll",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(folder / "Reconnect.ini", std::ios::binary)
        << "[HostBots]\r\n127.0.0.10\r\n127.0.0.11:40005\r\n";
    const std::size_t logBefore = ReadFile(folder / "Reconnect.log").size();

    ASSERT_TRUE(LoadHookLibraryAndModule(HOOK_LIBRARY_PATH, (folder / "reconnect.dll").string()));
    ASSERT_TRUE(WaitForProxy(kProxyPort));
    InProcessGame game;
    ExpectDirect(game, kHostBotAddress, kHostBotPort);
    ExpectDirect(game, "127.0.0.10", 39999);
    ExpectDirect(game, "127.0.0.11", 40004);
    ExpectRelayed(game, "127.0.0.11", 40005);

    const std::string log = ReadFile(folder / "Reconnect.log").substr(logBefore);
    EXPECT_NE(log.find("] Host bots from Reconnect.ini: 2 addresses\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("] Connecting to remote server 127.0.0.11 on port 40005\r\n"),
              std::string::npos)
        << log;
}

}  // namespace
