// A line that goes dead: in a private network every packet from or to the
// host bot is dropped, longer than the proxy's silence limit, and the line
// comes back at a random moment while the proxy's attempts are under way
// (the seed is printed; RECONNECT_LINE_SEED plays it again). The resume
// connection must follow the line's return within a second or so, every game
// packet must arrive exactly once, and the host bot, which keeps reading the
// connection that went dead, must receive nothing more on it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <regex>
#include <thread>

#include "support/TempDirectory.h"
#include "support/posix/PrivateNetwork.h"
#include "support/posix/SpawnedProgram.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOutages = 2;
// The relay gives the link up after 15 s of silence; the line comes back
// within the twelve seconds after that, across an attempt's end.
constexpr int kEarliestReturnMs = 500;
constexpr int kLatestReturnMs = 12000;
// The line's return to the resume connection at the host bot: a fresh
// connect starts every second, plus room for a loaded machine.
constexpr double kLineBackLimitSeconds = 1.6;

int Count(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

long VerdictField(const std::string& output, const std::string& name) {
    const std::size_t at = output.rfind("VERDICT ");
    if (at == std::string::npos) {
        return -1;
    }
    const std::string verdict = output.substr(at);
    std::smatch match;
    if (!std::regex_search(verdict, match, std::regex(" " + name + "=([0-9]+)"))) {
        return -1;
    }
    return std::stol(match[1]);
}

// Polls until the file holds more than `count` of `what`; false when nothing
// came within the wait.
bool WaitForMore(const std::string& path, const std::string& what, int count, int timeoutMs) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        if (Count(ReadWholeFile(path), what) > count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

uint32_t Seed() {
    const char* value = std::getenv("RECONNECT_LINE_SEED");
    return value != nullptr && *value != '\0' ? static_cast<uint32_t>(std::stoul(value))
                                              : std::random_device()();
}

TEST(LineBack, ResumeFollowsTheLineAndTheDeadConnectionDeliversNothingMore) {
    PrivateNetwork network;
    std::string why;
    if (!network.Enter(&why)) {
        GTEST_SKIP() << why;
    }
    const uint32_t seed = Seed();
    std::cout << "line seed " << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> returnAfter(kEarliestReturnMs, kLatestReturnMs);

    TempDirectory directory;
    const std::filesystem::path module = directory.Path() / "libreconnect.so";
    const std::filesystem::path hook = directory.Path() / "ravwc3.rav";
    std::filesystem::copy_file(MODULE_PATH, module);
    std::filesystem::copy_file(HOOK_LIBRARY_PATH, hook);
    const std::string hostBotOutput = (directory.Path() / "hostbot.txt").string();
    const std::string gameOutput = (directory.Path() / "game.txt").string();
    const std::string logPath = (directory.Path() / "Reconnect.log").string();

    SpawnedProgram hostBot(HOSTBOT_SIM_PATH, {"--duration", "80"}, hostBotOutput);
    ASSERT_TRUE(hostBot.Started());
    ASSERT_TRUE(WaitForText(hostBotOutput, "listening on", 5000));
    SpawnedProgram game(GAME_SIM_PATH, {"--start-delay", "0.5", "--give-up", "60"}, gameOutput,
                        hook.string() + " " + module.string());
    int gameExit = -1;
    int hostBotExit = -1;
    std::thread waiter([&] {
        gameExit = game.Wait(180000);
        hostBotExit = hostBot.Wait(30000);
    });

    std::vector<double> lineBack;
    std::vector<int> returnMoments;
    const auto play = [&] {
        ASSERT_TRUE(WaitForText(logPath, "Game started, disconnect protection enabled", 20000));
        for (int outage = 0; outage < kOutages; ++outage) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            ASSERT_TRUE(network.Silence("127.0.0.2"));
            ASSERT_TRUE(WaitForMore(logPath, "due to 15 second timeout", outage, 30000));
            returnMoments.push_back(returnAfter(random));
            std::this_thread::sleep_for(std::chrono::milliseconds(returnMoments.back()));
            const int connections = Count(ReadWholeFile(hostBotOutput), "resume connection from");
            ASSERT_TRUE(network.Restore());
            const Clock::time_point back = Clock::now();
            ASSERT_TRUE(WaitForMore(hostBotOutput, "resume connection from", connections, 20000));
            lineBack.push_back(std::chrono::duration<double>(Clock::now() - back).count());
            ASSERT_TRUE(WaitForMore(logPath, "Reconnected to the game", outage, 20000));
        }
    };
    play();
    if (HasFatalFailure()) {
        network.Restore();
    }
    waiter.join();

    const std::string hostBotText = ReadWholeFile(hostBotOutput);
    const std::string gameText = ReadWholeFile(gameOutput);
    const std::string log = ReadWholeFile(logPath);
    SCOPED_TRACE("seed " + std::to_string(seed) + "\ngame:\n" + gameText + "\nhost bot:\n" +
                 hostBotText + "\nlog:\n" + log);
    EXPECT_EQ(gameExit, 0);
    EXPECT_EQ(hostBotExit, 0);
    EXPECT_EQ(Count(log, "] Reconnected to the game\r\n"), kOutages);
    for (const std::string& output : {gameText, hostBotText}) {
        EXPECT_EQ(VerdictField(output, "lost"), 0);
        EXPECT_EQ(VerdictField(output, "duplicated"), 0);
        EXPECT_EQ(VerdictField(output, "reordered"), 0);
        EXPECT_GT(VerdictField(output, "received"), 50);
    }
    for (std::size_t i = 0; i < lineBack.size(); ++i) {
        std::cout << "line back after " << returnMoments[i] << " ms: resume connection "
                  << lineBack[i] << " s later" << std::endl;
        EXPECT_LE(lineBack[i], kLineBackLimitSeconds) << "line back " << returnMoments[i] << " ms";
    }
    // The dead connection stays with the host bot until the proxy's reset
    // reaches it; nothing of the game's may come on it after the break.
    EXPECT_EQ(Count(hostBotText, "old link delivered "), 0);
    EXPECT_EQ(Count(hostBotText, "old link ended: closed by the player"), 0);
    EXPECT_EQ(Count(hostBotText, "link closed by the player"), 0);
    EXPECT_EQ(Count(hostBotText, "old links delivered 0 bytes after their resume"), 1);
}

}  // namespace
