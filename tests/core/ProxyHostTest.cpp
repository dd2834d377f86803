#include "core/CProxyHost.h"

#include <gtest/gtest.h>

#include <cstring>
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

// The startup line for the build's own list, spelt out here from the bytes.
std::string BuiltInLine() {
    const std::vector<uint32_t> builtIn = ProxySettings::BuiltInHostBotAddresses();
    std::string listed;
    for (uint32_t address : builtIn) {
        uint8_t octets[4];
        std::memcpy(octets, &address, 4);
        listed += (listed.empty() ? "" : ", ") + std::to_string(octets[0]) + "." +
                  std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
                  std::to_string(octets[3]);
    }
    return "Host bots built in: " + std::to_string(builtIn.size()) + " addresses (" + listed + ")";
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
    // No operator's file: the log says which host bots are protected.
    EXPECT_EQ(LogMessages(directory), std::vector<std::string>{BuiltInLine()});
}

TEST(ProxyHost, NamesTheBuiltInHostBotsAtStartupUpToEightOfThem) {
    const struct {
        std::vector<const char*> addresses;
        const char* logLine;
    } cases[] = {
        {{"203.0.113.1"}, "Host bots built in: 1 address (203.0.113.1)"},
        {{"203.0.113.1", "198.51.100.7", "192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4",
          "192.0.2.5", "192.0.2.6"},
         "Host bots built in: 8 addresses (203.0.113.1, 198.51.100.7, 192.0.2.1, 192.0.2.2, "
         "192.0.2.3, 192.0.2.4, 192.0.2.5, 192.0.2.6)"},
        {{"203.0.113.1", "198.51.100.7", "192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4",
          "192.0.2.5", "192.0.2.6", "192.0.2.7"},
         "Host bots built in: 9 addresses"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logLine);
        TempDirectory directory;
        ProxySettings settings = TestSettings(directory);
        settings.hostBotAddresses.clear();
        for (const char* address : c.addresses) {
            settings.hostBotAddresses.push_back(Address(address));
        }
        CProxyHost host(nullptr, settings);
        EXPECT_EQ(LogMessages(directory), std::vector<std::string>{c.logLine});
    }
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
        std::vector<std::string> expectedLog;
        if (c.logLine != nullptr) {
            expectedLog.push_back(c.logLine);
        }
        if (c.builtInProtected) {
            expectedLog.push_back(BuiltInLine());
        }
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
    EXPECT_EQ(LogMessages(directory),
              (std::vector<std::string>{
                  "Reconnect.ini cannot be read; using the built-in host bots", BuiltInLine()}));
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
