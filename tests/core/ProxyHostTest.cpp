#include "core/CProxyHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/CTCPServer.h"
#include "platform/Sockets.h"
#include "support/LoopbackPeer.h"
#include "support/TempDirectory.h"

namespace {

uint32_t Address(const char* dotted) {
    return platform::ParseIPv4(dotted);
}

uint32_t Swapped(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// Any free port, the log in the test's own directory.
ProxySettings TestSettings(const TempDirectory& directory) {
    ProxySettings settings;
    settings.listenPort = 0;
    settings.moduleDirectory = directory.WithSeparator();
    return settings;
}

TEST(ProxyHost, KnowsTheBuiltInHostBotsInNetworkByteOrderOnlyFromPort40000) {
    TempDirectory directory;
    ProxySettings settings = TestSettings(directory);
    CProxyHost host(nullptr, settings);
    const std::vector<uint32_t> builtIn = ProxySettings::BuiltInHostBotAddresses();
    ASSERT_EQ(builtIn.size(), 8u);
    for (uint32_t address : builtIn) {
        EXPECT_NE(address, platform::kAddressNone);
        EXPECT_TRUE(host.IsHostBotDestination(address, 40000));
        EXPECT_TRUE(host.IsHostBotDestination(address, 65535));
        EXPECT_FALSE(host.IsHostBotDestination(address, 39999));
        EXPECT_FALSE(host.IsHostBotDestination(Swapped(address), 40000));
    }
    EXPECT_FALSE(host.IsHostBotDestination(Address("127.0.0.1"), 40000));
    EXPECT_FALSE(host.IsHostBotDestination(Address("10.0.0.2"), 40000));
    // No operator's file, no word about it.
    EXPECT_EQ(directory.ReadFile("Reconnect.log"), "");
}

// The log's lines without their time stamps.
std::vector<std::string> LogMessages(const TempDirectory& directory) {
    std::vector<std::string> messages;
    const std::string log = directory.ReadFile("Reconnect.log");
    std::size_t start = 0;
    for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = log.substr(start, end - start);
        messages.push_back(line.size() > 27 ? line.substr(27) : line);
    }
    return messages;
}

TEST(ProxyHost, TakesItsHostBotsFromTheOperatorsFileOrFallsBackWithOneLogLine) {
    const uint32_t builtIn = ProxySettings::BuiltInHostBotAddresses().front();
    const std::string good = "[HostBots]\r\n203.0.113.10\r\n203.0.113.11:6112\r\n";
    const struct {
        const char* name;
        bool present;
        std::string file;
        const char* logLine;  // null: none
        bool builtInProtected;
    } cases[] = {
        {"no file", false, "", nullptr, true},
        {"a good file", true, good, "Host bots from Reconnect.ini: 2 addresses", false},
        {"a good file of 64 KiB", true, good + ";" + std::string(65536 - good.size() - 1, 'x'),
         "Host bots from Reconnect.ini: 2 addresses", false},
        {"a huge file", true, good + ";" + std::string(4 << 20, 'x'),
         "Reconnect.ini: larger than 65536 bytes; using the built-in host bots", true},
        {"a bad line", true, "[HostBots]\n203.0.113.10\n203.0.113.256\n",
         "Reconnect.ini line 3: an octet above 255; using the built-in host bots", true},
        {"no address", true, "[HostBots]\n",
         "Reconnect.ini: names no host bot; using the built-in host bots", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory directory;
        if (c.present) {
            std::ofstream(directory.Path() / "Reconnect.ini", std::ios::binary) << c.file;
        }
        CProxyHost host(nullptr, TestSettings(directory));
        const std::vector<std::string> expectedLog =
            c.logLine == nullptr ? std::vector<std::string>() : std::vector<std::string>{c.logLine};
        EXPECT_EQ(LogMessages(directory), expectedLog);
        EXPECT_EQ(host.IsHostBotDestination(builtIn, 40000), c.builtInProtected);
        const bool fileUsed = !c.builtInProtected;
        EXPECT_EQ(host.IsHostBotDestination(Address("203.0.113.10"), 40000), fileUsed);
        EXPECT_FALSE(host.IsHostBotDestination(Address("203.0.113.10"), 39999));
        EXPECT_EQ(host.IsHostBotDestination(Address("203.0.113.11"), 6112), fileUsed);
        EXPECT_FALSE(host.IsHostBotDestination(Address("203.0.113.11"), 6111));
    }
}

TEST(ProxyHost, AnUnreadableOperatorsFileLeavesTheBuiltInHostBots) {
    TempDirectory directory;
    std::filesystem::create_directory(directory.Path() / "Reconnect.ini");
    CProxyHost host(nullptr, TestSettings(directory));
    EXPECT_EQ(
        LogMessages(directory),
        std::vector<std::string>{"Reconnect.ini cannot be read; using the built-in host bots"});
    EXPECT_TRUE(host.IsHostBotDestination(ProxySettings::BuiltInHostBotAddresses().front(), 40000));
}

TEST(ProxyHost, ListensWhereToldAndReportsAFailureInTheLog) {
    TempDirectory directory;
    ProxySettings settings = TestSettings(directory);
    CProxyHost host(nullptr, settings);
    EXPECT_TRUE(host.IsListening());
    EXPECT_EQ(host.GetListenServer()->GetAddressString(), "127.0.0.1");

    // A second host on an address this machine does not have cannot listen.
    settings.listenAddress = "192.0.2.1";
    CProxyHost dead(nullptr, settings);
    EXPECT_FALSE(dead.IsListening());
    EXPECT_NE(directory.ReadFile("Reconnect.log").find("] Unable to listen on 192.0.2.1:0 ("),
              std::string::npos);
}

TEST(ProxyHost, IdleUpdateKeepsNoRelayAndReturnsFalseUntilStopped) {
    TempDirectory directory;
    ProxySettings settings = TestSettings(directory);
    CProxyHost host(nullptr, settings);
    EXPECT_FALSE(host.Update(1000));
    EXPECT_EQ(host.GetRelay(), nullptr);
    EXPECT_FALSE(host.IsRelayActive());
    host.RequestStop();
    EXPECT_TRUE(host.Update(1000));
}

TEST(ProxyHost, ModuleDirectoryComesFromTheModuleFileWhenNotGiven) {
    ProxySettings settings;
    settings.listenPort = 0;
    CProxyHost host(platform::ThisModule(), settings);
    const std::string directory = host.GetModuleDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), platform::PathSeparator());
    EXPECT_GT(directory.size(), 1u);
}

}  // namespace
