// Real link faults between the simulated host bot and a simulated game that
// runs under the module: every scenario ends in the simulators' verdicts and
// the module's log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <regex>

#include "support/LoopbackPeer.h"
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

// One game played through the module against the simulated host bot.
struct Session {
    int gameExit = -1;
    int hostBotExit = -1;
    std::string gameText;
    std::string hostBotText;
    std::string log;

    std::string Trace() const {
        return "game:\n" + gameText + "\nhost bot:\n" + hostBotText + "\nlog:\n" + log;
    }
};

Session PlaySession(const std::vector<std::string>& hostBotArguments, uint32_t timeoutMs,
                    const std::vector<std::string>& gameArguments = {},
                    const std::vector<std::string>& gameVariables = {}) {
    Session session;
    // The module writes its log next to itself: a private copy per session.
    TempDirectory directory;
    const std::filesystem::path module = directory.Path() / "libreconnect.so";
    const std::filesystem::path hook = directory.Path() / "ravwc3.rav";
    std::filesystem::copy_file(MODULE_PATH, module);
    std::filesystem::copy_file(HOOK_LIBRARY_PATH, hook);
    const std::string hostBotOutput = (directory.Path() / "hostbot.txt").string();
    const std::string gameOutput = (directory.Path() / "game.txt").string();

    SpawnedProgram hostBot(HOSTBOT_SIM_PATH, hostBotArguments, hostBotOutput);
    if (hostBot.Started() && WaitForText(hostBotOutput, "listening on", 5000)) {
        std::vector<std::string> arguments{"--start-delay", "0.5", "--give-up", "60"};
        arguments.insert(arguments.end(), gameArguments.begin(), gameArguments.end());
        SpawnedProgram game(GAME_SIM_PATH, arguments, gameOutput,
                            hook.string() + " " + module.string(), gameVariables);
        session.gameExit = game.Wait(timeoutMs);
        session.hostBotExit = hostBot.Wait(30000);
    }
    session.gameText = ReadWholeFile(gameOutput);
    session.hostBotText = ReadWholeFile(hostBotOutput);
    session.log = ReadWholeFile((directory.Path() / "Reconnect.log").string());
    return session;
}

// Nothing duplicated or reordered in either direction, whatever the end;
// with lostToo, nothing lost either.
void ExpectExactlyOnceInOrder(const Session& session, bool lostToo) {
    for (const std::string& verdict :
         {VerdictLine(session.gameText), VerdictLine(session.hostBotText)}) {
        ASSERT_FALSE(verdict.empty());
        EXPECT_EQ(VerdictField(verdict, "duplicated"), 0) << verdict;
        EXPECT_EQ(VerdictField(verdict, "reordered"), 0) << verdict;
        if (lostToo) {
            EXPECT_EQ(VerdictField(verdict, "lost"), 0) << verdict;
            EXPECT_GT(VerdictField(verdict, "received"), 50) << verdict;
        }
    }
}

// The game process holds no more files and sockets once the session is over
// than before it connected: the relay closed whatever it opened, on every
// path to its end. The game simulator counts its own.
void ExpectNoHandleLeft(const Session& session) {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(session.gameText, match,
                                  std::regex("open handles before=([0-9]+) after=([0-9]+)")));
    EXPECT_LE(std::stol(match[2]), std::stol(match[1])) << match[0];
}

class FaultSuite : public testing::TestWithParam<Scenario> {};

TEST_P(FaultSuite, EndsWithTheExpectedVerdicts) {
    const Scenario& scenario = GetParam();
    const Session session = PlaySession(scenario.hostBotArguments, 120000);
    SCOPED_TRACE(session.Trace());

    EXPECT_EQ(session.gameExit, scenario.gameExit);
    EXPECT_EQ(session.hostBotExit, scenario.hostBotExit);
    for (const std::string& line : scenario.logLines) {
        EXPECT_GE(CountLines(session.log, line), 1) << line;
    }
    EXPECT_EQ(CountLines(session.log, "Reconnected to the game"), scenario.resumes);
    // Where the protection holds the game leaves on its own at the end;
    // otherwise its connection is closed under it.
    EXPECT_EQ(
        session.gameText.find("connection closed by the host after our leave") != std::string::npos,
        !scenario.relayEnds);

    ExpectExactlyOnceInOrder(session, !scenario.relayEnds);
    ExpectNoHandleLeft(session);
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

// A reconnect that fails within connect itself (no route to the host bot) is
// tried again every ten seconds, like one that never completes, not in every
// update step: the player gets one line per attempt, not hundreds.
TEST(FaultSuite, ResumePortWithoutARouteIsRetriedEveryTenSeconds) {
    const uint16_t resumePort = UnusedPort("127.0.0.2");
    const Session session = PlaySession(
        {"--fault", "3:close", "--resume-port", std::to_string(resumePort), "--resume-wait", "25",
         "--duration", "60"},
        120000, {"--duration", "28"}, {"RAVWC3_UNREACHABLE_PORT=" + std::to_string(resumePort)});
    SCOPED_TRACE(session.Trace());
    // The game leaves 28 s after its join, 25 s into the outage.
    const int attempts = CountLines(session.log, "Attempting to reconnect");
    EXPECT_GE(attempts, 2);
    EXPECT_LE(attempts, 4);
    // Each attempt's end is told as what it was, never as a time-out.
    EXPECT_EQ(CountLines(session.log, "Disconnected from remote server due to socket error"),
              attempts);
    EXPECT_EQ(CountLines(session.log, "Connect to remote server timed out"), 0);
    EXPECT_EQ(CountLines(session.log, "Reconnected to the game"), 0);
    ExpectNoHandleLeft(session);
}

// Seconds (from the host bot's start) of each connection to its resume port.
std::vector<double> ResumeConnectionTimes(const std::string& hostBotText) {
    static const std::regex kConnection(R"(resume connection from \S+ at ([0-9.]+) s\n)");
    std::vector<double> times;
    for (auto it = std::sregex_iterator(hostBotText.begin(), hostBotText.end(), kConnection);
         it != std::sregex_iterator(); ++it) {
        times.push_back(std::stod((*it)[1]));
    }
    return times;
}

int CountChat(const std::string& gameText, const std::string& prefix) {
    int count = 0;
    std::size_t at = 0;
    while ((at = gameText.find("chat: " + prefix, at)) != std::string::npos) {
        ++count;
        at += prefix.size();
    }
    return count;
}

// A resume port that takes each attempt and drops it for 30 s (a host bot
// that restarted and no longer knows the game, or a middlebox), then
// behaves: the proxy tries at most every ten seconds, tells the player once
// per attempt, and then resumes with nothing lost, duplicated or reordered.
class DroppedResumes : public testing::TestWithParam<std::string> {};

TEST_P(DroppedResumes, AreRetriedTenSecondsApartThenTheResumeLosesNothing) {
    const Session session = PlaySession(
        {"--fault", "3:drop-resume:30:" + GetParam(), "--fault", "3.5:close", "--duration", "50"},
        150000);
    SCOPED_TRACE(session.Trace());
    EXPECT_EQ(session.gameExit, 0);
    EXPECT_EQ(session.hostBotExit, 0);

    const std::vector<double> times = ResumeConnectionTimes(session.hostBotText);
    ASSERT_GE(times.size(), 2u);
    int withinThirtySeconds = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (times[i] - times[0] < 30.0) {
            ++withinThirtySeconds;
        }
        // Ten seconds on the proxy's clock; the host bot notes each
        // connection when its loop comes round, which on a busy machine may
        // be later for one than for the next.
        if (i > 0) {
            EXPECT_GE(times[i] - times[i - 1], 9.5) << "attempt " << i + 1;
        }
    }
    EXPECT_LE(withinThirtySeconds, 4);
    const int attempts = static_cast<int>(times.size());
    EXPECT_EQ(CountLines(session.log, "Attempting to reconnect"), attempts);
    EXPECT_EQ(CountChat(session.gameText, "Attempting to reconnect... ("), attempts);
    // One line for the break, one for each dropped attempt.
    EXPECT_EQ(CountChat(session.gameText, "You have been "), attempts);
    EXPECT_EQ(CountLines(session.log, "Reconnected to the game"), 1);
    ExpectExactlyOnceInOrder(session, true);
}

INSTANTIATE_TEST_SUITE_P(Faults, DroppedResumes, testing::Values("close", "rst", "read"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param == "rst"    ? std::string("Reset")
                                    : info.param == "read" ? std::string("RequestReadThenClosed")
                                                           : std::string("Closed");
                         });

uint32_t EnvironmentNumber(const char* name, uint32_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? static_cast<uint32_t>(std::stoul(value)) : fallback;
}

// Breaks the host bot's schedule made: closes, resets, silences long enough
// to be timed out, and refused or dropping resume ports (followed by a
// close).
int CountBreaks(const std::string& hostBotText) {
    static const std::regex kBreak(R"(\] fault [0-9.]+:(close|rst|silence:[0-9.]+)\n)");
    return static_cast<int>(
        std::distance(std::sregex_iterator(hostBotText.begin(), hostBotText.end(), kBreak),
                      std::sregex_iterator()));
}

// A random schedule of breaks and other events in one game; the seed is
// printed so a failure can be played again (RECONNECT_SOAK_SEED). The long
// form (scripts/soak.sh) runs this many times over.
TEST(Soak, RandomFaultsLoseNothing) {
    const uint32_t seed = EnvironmentNumber("RECONNECT_SOAK_SEED", std::random_device()());
    // At most five: a relay resumes five times, then a break ends it.
    const uint32_t faults = std::min(EnvironmentNumber("RECONNECT_SOAK_FAULTS", 3), 5u);
    std::cout << "soak seed " << seed << ", " << faults << " random faults" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    // Forty seconds each: room for a silence to be timed out, or a refused
    // or dropping resume port to be retried, before the next one.
    const std::string duration = std::to_string(faults * 40 + 5);
    const Session session = PlaySession({"--duration", duration, "--random-faults",
                                         std::to_string(faults), "--seed", std::to_string(seed)},
                                        (faults * 40 + 120) * 1000);
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + session.Trace());

    EXPECT_EQ(session.gameExit, 0);
    EXPECT_EQ(session.hostBotExit, 0);
    const int breaks = CountBreaks(session.hostBotText);
    EXPECT_EQ(CountLines(session.log, "Reconnected to the game"), breaks);
    ExpectExactlyOnceInOrder(session, true);
    ExpectNoHandleLeft(session);
    std::cout << "soak breaks " << breaks << std::endl;
}

}  // namespace
