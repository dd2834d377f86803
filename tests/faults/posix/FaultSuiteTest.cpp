// Real link faults between the simulated host bot and a simulated game that
// runs under the module: every scenario ends in the simulators' verdicts and
// the module's log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "support/TempDirectory.h"
#include "support/posix/SpawnedProgram.h"

namespace {

struct Scenario {
    const char* name;
    std::vector<std::string> hostBotArguments;
    int hostBotExit;
    int gameExit;
    // Lines that the module's log must hold.
    std::vector<std::string> logLines;
    // "Reconnected to the game" lines expected in the log.
    int resumes;
    // Whether the relay gives up and closes the game's connection.
    bool relayEnds;
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

int CountLines(const std::string& text, const std::string& message) {
    int count = 0;
    std::size_t at = 0;
    while ((at = text.find("] " + message + "\r\n", at)) != std::string::npos) {
        ++count;
        at += message.size();
    }
    return count;
}

// The figure after "name=" in a verdict line, or -1.
long VerdictField(const std::string& verdict, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(verdict, match, std::regex(" " + name + "=([0-9]+)"))) {
        return -1;
    }
    return std::stol(match[1]);
}

std::string VerdictLine(const std::string& output) {
    const std::size_t at = output.rfind("VERDICT ");
    return at == std::string::npos ? std::string() : output.substr(at);
}

class FaultSuite : public testing::TestWithParam<Scenario> {};

TEST_P(FaultSuite, EndsWithTheExpectedVerdicts) {
    const Scenario& scenario = GetParam();
    // The module writes its log next to itself: a private copy per scenario.
    TempDirectory directory;
    const std::filesystem::path module = directory.Path() / "libreconnect.so";
    const std::filesystem::path hook = directory.Path() / "ravwc3.rav";
    std::filesystem::copy_file(MODULE_PATH, module);
    std::filesystem::copy_file(HOOK_LIBRARY_PATH, hook);
    const std::string hostBotOutput = (directory.Path() / "hostbot.txt").string();
    const std::string gameOutput = (directory.Path() / "game.txt").string();

    SpawnedProgram hostBot(HOSTBOT_SIM_PATH, scenario.hostBotArguments, hostBotOutput);
    ASSERT_TRUE(hostBot.Started());
    ASSERT_TRUE(WaitForText(hostBotOutput, "listening on", 5000)) << ReadWholeFile(hostBotOutput);
    SpawnedProgram game(GAME_SIM_PATH, {"--start-delay", "0.5", "--give-up", "60"}, gameOutput,
                        hook.string() + " " + module.string());
    ASSERT_TRUE(game.Started());

    const int gameExit = game.Wait(120000);
    const int hostBotExit = hostBot.Wait(30000);
    const std::string gameText = ReadWholeFile(gameOutput);
    const std::string hostBotText = ReadWholeFile(hostBotOutput);
    const std::string log = ReadWholeFile((directory.Path() / "Reconnect.log").string());
    SCOPED_TRACE("game:\n" + gameText + "\nhost bot:\n" + hostBotText + "\nlog:\n" + log);

    EXPECT_EQ(gameExit, scenario.gameExit);
    EXPECT_EQ(hostBotExit, scenario.hostBotExit);
    for (const std::string& line : scenario.logLines) {
        EXPECT_GE(CountLines(log, line), 1) << line;
    }
    EXPECT_EQ(CountLines(log, "Reconnected to the game"), scenario.resumes);
    // Where the protection holds the game leaves on its own at the end;
    // otherwise its connection is closed under it.
    EXPECT_EQ(gameText.find("connection closed by the host after our leave") != std::string::npos,
              !scenario.relayEnds);

    // Nothing duplicated or reordered in either direction, whatever the end;
    // nothing lost where the protection held.
    for (const std::string& verdict : {VerdictLine(gameText), VerdictLine(hostBotText)}) {
        ASSERT_FALSE(verdict.empty());
        EXPECT_EQ(VerdictField(verdict, "duplicated"), 0) << verdict;
        EXPECT_EQ(VerdictField(verdict, "reordered"), 0) << verdict;
        if (!scenario.relayEnds) {
            EXPECT_EQ(VerdictField(verdict, "lost"), 0) << verdict;
            EXPECT_GT(VerdictField(verdict, "received"), 50) << verdict;
        }
    }
}

std::vector<std::string> Faults(std::initializer_list<const char*> faults,
                                std::vector<std::string> more) {
    std::vector<std::string> arguments;
    for (const char* fault : faults) {
        arguments.push_back("--fault");
        arguments.push_back(fault);
    }
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

const Scenario kScenarios[] = {
    {"Close",
     Faults({"3:close"}, {"--duration", "8"}),
     0,
     0,
     {"Disconnected from remote server", "Attempting to reconnect",
      "Reconnected to remote server, waiting for synchronization"},
     1,
     false},
    {"Reset",
     Faults({"3:rst"}, {"--duration", "8"}),
     0,
     0,
     {"Disconnected from remote server due to socket error"},
     1,
     false},
    {"FifteenSecondsOfSilence",
     Faults({"3:silence:17"}, {"--duration", "24"}),
     0,
     0,
     {"Disconnected from remote server due to 15 second timeout"},
     1,
     false},
    {"ResumePortRefusedLongerThanAConnectAttempt",
     Faults({"3:refuse-resume:14", "3:close"}, {"--duration", "24"}),
     0,
     0,
     {"Connect to remote server timed out"},
     1,
     false},
    {"RejectedWithAWrongKey",
     Faults({"3:reject", "4:rst"}, {"--duration", "20"}),
     3,
     3,
     {"Rejected by remote server: invalid data"},
     0,
     true},
    {"FiveResumesThenASixthBreak",
     Faults({"2:close", "4:close", "6:close", "8:close", "10:close", "12:close"},
            {"--duration", "30", "--resume-wait", "4"}),
     2,
     2,
     {},
     5,
     true},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultSuite, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
