/*
 * Checks, with real log files and loopback sockets, which destinations the proxy host treats as
 * host bots, what it logs, and how it copes with a port it cannot listen on. The settings, and
 * Reconnect.ini where a test needs one, must be ready before the host is constructed, because
 * construction chooses the list and writes the startup lines. Later events, such as a noted direct
 * game or a new try at the port, take effect when the test calls Update or destroys the host. The
 * log, read back without its time stamps, is the main evidence.
 */
#include "core/CProxyHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/CTCPServer.h"
#include "platform/Sockets.h"
#include "support/FakeClock.h"
#include "support/LoopbackPeer.h"
#include "support/SocketSetup.h"
#include "support/TempDirectory.h"

namespace {

uint32_t Address(const char* dotted) {
    return platform::ParseIPv4(dotted);
}

// Reverses the four bytes, so 0x0200007F becomes 0x7F000002: the same address in the wrong byte
// order.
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
    // A line counts only once its CR LF is there, so text after the last line end is left out. The
    // start moves on by two to step over both characters.
    for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = log.substr(start, end - start);
        // The time stamp takes the first 27 characters. A shorter line is kept whole, so that it
        // shows up in a comparison instead of making substr throw.
        messages.push_back(line.size() > 27 ? line.substr(27) : line);
    }
    return messages;
}

// Reads the bytes in memory order instead of shifting, so an address in network byte order gives
// its first octet first on little-endian and big-endian machines alike.
std::string Dotted(uint32_t address) {
    uint8_t octets[4];
    std::memcpy(octets, &address, 4);
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." +
           std::to_string(octets[2]) + "." + std::to_string(octets[3]);
}

const std::string kStartLine = std::string("Reconnect module ") + PROJECT_VERSION_TEXT + " started";
// Ends the startup line when every listed address is a loopback one. Other tests search
// BuiltInLine() for it to learn which list the build carries, and choose the expected fallback
// wording by that.
const std::string kTestListNote =
    " (the test list: loopback addresses, which protect no player's game; name the host bots "
    "in Reconnect.ini)";

// The startup line for the build's own list, spelt out here from the bytes.
std::string BuiltInLine() {
    const std::vector<uint32_t> builtIn = ProxySettings::BuiltInHostBotAddresses();
    std::string listed;
    bool loopback = true;
    for (uint32_t address : builtIn) {
        listed += (listed.empty() ? "" : ", ") + Dotted(address);
        loopback = loopback && Dotted(address).rfind("127.", 0) == 0;
    }
    return "Host bots built in: 8 host bots on ports 40000 and up: " + listed +
           (loopback ? kTestListNote : "");
}

// Probes each built-in address at both ends of its port range, 40000 and 65535, and just below it
// at 39999.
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
        // The reversed bytes must not match: this catches a list or a lookup that mixes host and
        // network order.
        EXPECT_FALSE(host.IsHostBotDestination(Swapped(address), 40000));
    }
    EXPECT_FALSE(host.IsHostBotDestination(Address("127.0.0.1"), 40000));
    EXPECT_FALSE(host.IsHostBotDestination(Address("10.0.0.2"), 40000));
    // No operator's file: the log says which host bots are protected.
    EXPECT_EQ(LogMessages(directory), (std::vector<std::string>{kStartLine, BuiltInLine()}));
}

// The line names at most eight addresses and counts the rest: ten give eight names and "and 2
// more", while exactly eight are all named with no such ending. The single address checks the
// singular "host bot".
TEST(ProxyHost, NamesTheBuiltInHostBotsAtStartupUpToEightOfThem) {
    const struct {
        std::vector<const char*> addresses;
        std::string logLine;
    } cases[] = {
        {{"203.0.113.1"}, "Host bots built in: 1 host bot on ports 40000 and up: 203.0.113.1"},
        {{"203.0.113.1", "198.51.100.7", "192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4",
          "192.0.2.5", "192.0.2.6"},
         "Host bots built in: 8 host bots on ports 40000 and up: 203.0.113.1, 198.51.100.7, "
         "192.0.2.1, 192.0.2.2, 192.0.2.3, 192.0.2.4, 192.0.2.5, 192.0.2.6"},
        {{"203.0.113.1", "198.51.100.7", "192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4",
          "192.0.2.5", "192.0.2.6", "192.0.2.7", "192.0.2.8"},
         "Host bots built in: 10 host bots on ports 40000 and up: 203.0.113.1, 198.51.100.7, "
         "192.0.2.1, 192.0.2.2, 192.0.2.3, 192.0.2.4, 192.0.2.5, 192.0.2.6, and 2 more"},
        // One address outside loopback makes it a list for players.
        {{"127.0.0.2", "127.0.0.3"},
         "Host bots built in: 2 host bots on ports 40000 and up: 127.0.0.2, 127.0.0.3" +
             kTestListNote},
        {{"127.0.0.2", "203.0.113.1"},
         "Host bots built in: 2 host bots on ports 40000 and up: 127.0.0.2, 203.0.113.1"},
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
        EXPECT_EQ(LogMessages(directory), (std::vector<std::string>{kStartLine, c.logLine}));
    }
}

TEST(ProxyHost, TakesItsHostBotsFromTheOperatorsFileOrFallsBackWithOneLogLine) {
    const uint32_t builtIn = ProxySettings::BuiltInHostBotAddresses().front();
    const std::string good = "[HostBots]\r\n203.0.113.10\r\n203.0.113.11:6112\r\n";
    const std::string goodLine =
        "Host bots from Reconnect.ini: 2 host bots: 203.0.113.10 on ports 40000 and up, "
        "203.0.113.11 on ports 6112 and up";
    // The build's list is the tests' loopback one unless a release named others.
    const std::string fallback =
        BuiltInLine().find(kTestListNote) != std::string::npos
            ? "; using the built-in test list, which protects no player's game"
            : "; using the built-in host bots";
    // The size limit is inclusive. The 64 KiB case pads the good text with a semicolon and enough
    // x characters to make exactly 65536 bytes, and is accepted; the huge one adds 4194304 of them
    // and is refused. The semicolon keeps the padding from being read as an address.
    const struct {
        const char* name;
        bool present;
        std::string file;
        std::string logLine;  // empty: none
        bool builtInProtected;
    } cases[] = {
        {"no file", false, "", "", true},
        {"a good file", true, good, goodLine, false},
        {"a good file of 64 KiB", true, good + ";" + std::string(65536 - good.size() - 1, 'x'),
         goodLine, false},
        {"a huge file", true, good + ";" + std::string(4 << 20, 'x'),
         "Reconnect.ini: larger than 65536 bytes" + fallback, true},
        {"a bad line", true, "[HostBots]\n203.0.113.10\n203.0.113.256\n",
         "Reconnect.ini line 3: an octet above 255" + fallback, true},
        {"no address", true, "[HostBots]\n", "Reconnect.ini: names no host bot" + fallback, true},
        {"one host bot on its last port", true, "[HostBots]\n203.0.113.10:65535\n",
         "Host bots from Reconnect.ini: 1 host bot on port 65535: 203.0.113.10", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory directory;
        if (c.present) {
            // Binary mode keeps the line ends and the byte count as given. The stream is a
            // temporary, so the file is closed and complete before the host reads it.
            std::ofstream(directory.Path() / "Reconnect.ini", std::ios::binary) << c.file;
        }
        CProxyHost host(nullptr, TestSettings(directory));
        std::vector<std::string> expectedLog{kStartLine};
        if (!c.logLine.empty()) {
            expectedLog.push_back(c.logLine);
        }
        if (c.builtInProtected) {
            expectedLog.push_back(BuiltInLine());
        }
        EXPECT_EQ(LogMessages(directory), expectedLog);
        EXPECT_EQ(host.IsHostBotDestination(builtIn, 40000), c.builtInProtected);
        const bool fileUsed = !c.builtInProtected;
        // Port 65535 is covered for this address by every usable file in the table, including the
        // one that lists only that port.
        EXPECT_EQ(host.IsHostBotDestination(Address("203.0.113.10"), 65535), fileUsed);
        EXPECT_FALSE(host.IsHostBotDestination(Address("203.0.113.10"), 39999));
        EXPECT_FALSE(host.IsHostBotDestination(Address("203.0.113.11"), 6111));
        // The huge file contains this entry too but is refused, so finding the text is not enough:
        // the file must also have been used.
        EXPECT_EQ(host.IsHostBotDestination(Address("203.0.113.11"), 6112),
                  c.file.find("203.0.113.11:6112") != std::string::npos && fileUsed);
    }
}

// With kNotListed, a line appears only for what looks like a game: an unlisted address on port
// 40000 or above. An address listed from 50000 gets none for 45000, since the host bot is known
// and only the port is outside its range. The advice that ends the line depends on the list in
// use: the test list, a built-in list for players, or the operator's file.
TEST(ProxyHost, SaysWhyAGameGoesToItsHostBotUnprotected) {
    const std::string testList =
        "not a listed host bot, and the list in use is the built-in test "
        "list; name the host bots in Reconnect.ini beside the module";
    const struct {
        const char* name;
        std::string file;                  // Reconnect.ini, none when empty
        std::vector<const char*> builtIn;  // the build's list when empty
        const char* address;
        uint16_t port;
        UnprotectedReason reason;
        std::string line;  // empty: no line
    } cases[] = {
        {"an unlisted host bot beside the test list",
         "",
         {},
         "203.0.113.50",
         40000,
         UnprotectedReason::kNotListed,
         "Game to host bot 203.0.113.50:40000 not protected: " + testList},
        {"the online service's port is no game",
         "",
         {},
         "203.0.113.50",
         6112,
         UnprotectedReason::kNotListed,
         ""},
        {"just below the game ports",
         "",
         {},
         "203.0.113.50",
         39999,
         UnprotectedReason::kNotListed,
         ""},
        {"an unlisted host bot beside the operator's file",
         "[HostBots]\n203.0.113.11:50000\n",
         {},
         "203.0.113.50",
         65535,
         UnprotectedReason::kNotListed,
         "Game to host bot 203.0.113.50:65535 not protected: not a listed host bot; to protect "
         "it, add it to Reconnect.ini beside the module"},
        {"a listed host bot's other ports are its own business",
         "[HostBots]\n203.0.113.11:50000\n",
         {},
         "203.0.113.11",
         45000,
         UnprotectedReason::kNotListed,
         ""},
        {"an unlisted host bot beside a built-in list for players",
         "",
         {"203.0.113.1"},
         "203.0.113.50",
         40000,
         UnprotectedReason::kNotListed,
         "Game to host bot 203.0.113.50:40000 not protected: not a listed host bot; to protect "
         "it, add it to a Reconnect.ini beside the module with the other host bots"},
        {"a socket that cannot be tied to its connection",
         "",
         {},
         "127.0.0.2",
         40000,
         UnprotectedReason::kSocketNotTied,
         "Game to host bot 127.0.0.2:40000 not protected: its socket is bound to 127.0.0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory directory;
        if (!c.file.empty()) {
            std::ofstream(directory.Path() / "Reconnect.ini", std::ios::binary) << c.file;
        }
        ProxySettings settings = TestSettings(directory);
        if (!c.builtIn.empty()) {
            settings.hostBotAddresses.clear();
            for (const char* address : c.builtIn) {
                settings.hostBotAddresses.push_back(Address(address));
            }
        }
        CProxyHost host(nullptr, settings);
        // The startup lines differ between the cases, so they are counted here and cut off below.
        const std::size_t startLines = LogMessages(directory).size();
        host.NoteDirectGame(MakeAddress(c.address, c.port), c.reason,
                            "its socket is bound to 127.0.0.5");
        // Written by the worker's turn, not by the game's thread.
        EXPECT_EQ(LogMessages(directory).size(), startLines);
        host.Update(0);
        std::vector<std::string> lines = LogMessages(directory);
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(startLines));
        EXPECT_EQ(lines,
                  c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    }
}

// Update is not called here, so the line can only come from the host's end: leaving the inner
// scope destroys the host, which must first write what is still noted. The log is read after that.
TEST(ProxyHost, AGameNotedJustBeforeTheHostEndsStillGetsItsLine) {
    TempDirectory directory;
    {
        CProxyHost host(nullptr, TestSettings(directory));
        host.NoteDirectGame(MakeAddress("127.0.0.10", 40000), UnprotectedReason::kNotListed);
    }
    const std::vector<std::string> lines = LogMessages(directory);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Game to host bot 127.0.0.10:40000 not protected: ", 0), 0u)
        << lines.back();
}

TEST(ProxyHost, AnUnreadableOperatorsFileLeavesTheBuiltInHostBots) {
    TempDirectory directory;
    // A directory under the file's name exists but cannot be read as a file, which brings about
    // the failure without changing permissions.
    std::filesystem::create_directory(directory.Path() / "Reconnect.ini");
    CProxyHost host(nullptr, TestSettings(directory));
    EXPECT_EQ(LogMessages(directory),
              (std::vector<std::string>{
                  kStartLine,
                  "Reconnect.ini cannot be read" +
                      std::string(BuiltInLine().find(kTestListNote) != std::string::npos
                                      ? "; using the built-in test list, which protects no "
                                        "player's game"
                                      : "; using the built-in host bots"),
                  BuiltInLine()}));
    EXPECT_TRUE(host.IsHostBotDestination(ProxySettings::BuiltInHostBotAddresses().front(), 40000));
}

TEST(ProxyHost, ListensWhereToldAndReportsAFailureInTheLogOnceAndWithEachGame) {
    TempDirectory directory;
    ProxySettings settings = TestSettings(directory);
    CProxyHost host(nullptr, settings);
    EXPECT_TRUE(host.IsListening());
    EXPECT_EQ(host.GetListenServer()->GetAddressString(), "127.0.0.1");

    // A second host on an address this machine does not have cannot listen.
    TempDirectory deadDirectory;
    settings = TestSettings(deadDirectory);
    // This address belongs to a range reserved for documentation, so no machine should have it and
    // the listen fails.
    settings.listenAddress = "192.0.2.1";
    CProxyHost dead(nullptr, settings);
    EXPECT_FALSE(dead.IsListening());
    dead.NoteDirectGame(MakeAddress("127.0.0.2", 40000), UnprotectedReason::kNotListening);
    dead.Update(0);
    const std::vector<std::string> lines = LogMessages(deadDirectory);
    ASSERT_EQ(lines.size(), 4u);
    const std::string failure = "Unable to listen on 192.0.2.1:0 (";
    EXPECT_EQ(lines[2].rfind(failure, 0), 0u) << lines[2];
    // The error text varies with the system, so it is cut out from between the parentheses and put
    // back into both expected lines. This also proves that the game's line gives the same cause as
    // the first one.
    const std::string error = lines[2].substr(failure.size(), lines[2].find(')') - failure.size());
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(lines[2], failure + error +
                            "): games go to their host bot directly, not protected, until the "
                            "port is free");
    EXPECT_EQ(lines[3],
              "Game to host bot 127.0.0.2:40000 not protected: the proxy could not "
              "listen on 192.0.2.1:0 (" +
                  error + "); the proxy listens again once the port is free");
}

TEST(ProxyHost, APortTakenByAnotherProgramIsNamedAsTheCauseAndTakenOnceFree) {
    FakeClock clock;
    TempDirectory directory;
    LoopbackListener taken;
    ASSERT_TRUE(taken.Listen("127.0.0.1"));
    ProxySettings settings = TestSettings(directory);
    // The listener holds a port the system gave it, so asking for the same port on the same
    // address makes the host's own listen fail.
    settings.listenPort = taken.Port();
    CProxyHost host(nullptr, settings);
    EXPECT_FALSE(host.IsListening());
    std::vector<std::string> lines = LogMessages(directory);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("; another program, or a second copy of the game, holds the port"),
              std::string::npos)
        << lines[2];

    // Tried again while the other program holds the port: nothing changes,
    // nothing more is logged.
    clock.AdvanceSeconds(30);
    host.Update(0);
    EXPECT_FALSE(host.IsListening());
    EXPECT_EQ(LogMessages(directory).size(), 3u);

    // The port freed, the next try takes it and a game can connect.
    taken.Close();
    // The clock has not moved since the last try, so a freed port alone must not lead to another
    // one.
    host.Update(0);
    EXPECT_FALSE(host.IsListening()) << "tried again before its interval";
    clock.AdvanceSeconds(5);
    host.Update(0);
    ASSERT_TRUE(host.IsListening());
    lines = LogMessages(directory);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "Listening on 127.0.0.1:" + std::to_string(settings.listenPort) +
                            " again: games from now on are protected");
    LoopbackPeer game;
    // The system completes the connection from the listen queue, so it succeeds without another
    // Update.
    EXPECT_TRUE(game.ConnectTo("127.0.0.1", settings.listenPort));
}

TEST(ProxyHost, IdleUpdateKeepsNoRelayAndReturnsFalseUntilStopped) {
    TempDirectory directory;
    ProxySettings settings = TestSettings(directory);
    CProxyHost host(nullptr, settings);
    EXPECT_FALSE(host.Update(1000));
    EXPECT_EQ(host.GetRelay(), nullptr);
    EXPECT_FALSE(host.IsRelayActive());
    // The stop shows in the result of the next Update, where true tells the calling loop to end.
    host.RequestStop();
    EXPECT_TRUE(host.Update(1000));
}

TEST(ProxyHost, ModuleDirectoryComesFromTheModuleFileWhenNotGiven) {
    // The directory is left unset here, so the host must work it out from the module handle.
    ProxySettings settings;
    settings.listenPort = 0;
    CProxyHost host(platform::ThisModule(), settings);
    const std::string directory = host.GetModuleDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), platform::PathSeparator());
    // A lone separator would pass the check before this one; the length rules it out.
    EXPECT_GT(directory.size(), 1u);
}

}  // namespace
