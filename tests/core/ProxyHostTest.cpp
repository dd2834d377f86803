#include "core/CProxyHost.h"

#include <gtest/gtest.h>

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

TEST(ProxyHost, KnowsTheBuiltInHostBotsInNetworkByteOrderOnly) {
    TempDirectory directory;
    ProxySettings settings = TestSettings(directory);
    CProxyHost host(nullptr, settings);
    const std::vector<uint32_t> builtIn = ProxySettings::BuiltInHostBotAddresses();
    ASSERT_EQ(builtIn.size(), 8u);
    for (uint32_t address : builtIn) {
        EXPECT_NE(address, platform::kAddressNone);
        EXPECT_TRUE(host.IsHostBotAddress(address));
        EXPECT_FALSE(host.IsHostBotAddress(Swapped(address)));
    }
    EXPECT_FALSE(host.IsHostBotAddress(Address("127.0.0.1")));
    EXPECT_FALSE(host.IsHostBotAddress(Address("10.0.0.2")));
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
