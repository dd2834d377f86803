// The relay measured as it runs in the game: a proxy host whose worker loop
// has a thread of its own, a game and a host bot on loopback. Every figure is
// measured in the same run, side by side with a direct connection and with
// socat relaying the same traffic, and printed as one table.
//
//   relay-bench           the full run (about a minute and a half)
//   relay-bench --quick   a short smoke run with few samples
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchNet.h"
#include "bench/ProxyUnderTest.h"
#include "protocol/MessageIds.h"
#include "util/Clock.h"

namespace bench {
namespace {

const char* const kBotAddress = "127.0.0.2";
constexpr uint8_t kGameAction = 0x26;     // W3GS_OUTGOING_ACTION
constexpr uint8_t kGameKeepAlive = 0x27;  // W3GS_OUTGOING_KEEPALIVE
constexpr uint32_t kResumeKey = 0x1234ABCDu;
constexpr std::size_t kBulkPacketSize = 1400;

// How much of everything to measure.
struct Plan {
    int latencyRounds;
    int latencySamplesPerRound;
    double throughputSeconds;
    int cpuSeconds;
    int resumeRelays;
    int resumesPerRelay;
    int simulatedMinutes;
};

constexpr Plan kFullPlan{5, 300, 2.0, 10, 4, 5, 60};
constexpr Plan kQuickPlan{1, 30, 0.3, 1, 1, 2, 6};

enum class Path { kDirect, kSocat, kProxy };
constexpr Path kPaths[] = {Path::kDirect, Path::kSocat, Path::kProxy};

double Percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    const std::size_t index =
        std::min(samples.size() - 1, static_cast<std::size_t>(fraction * samples.size()));
    return samples[index];
}

// socat relaying one connection from 127.0.0.1:port to the host bot.
class Socat {
public:
    Socat(uint16_t listenPort, uint16_t botPort) {
        const std::string from = "TCP4-LISTEN:" + std::to_string(listenPort) +
                                 ",bind=127.0.0.1,reuseaddr,nodelay";
        const std::string to =
            "TCP4:" + std::string(kBotAddress) + ":" + std::to_string(botPort) + ",nodelay";
        pid = fork();
        if (pid == 0) {
            execlp("socat", "socat", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Socat() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    Socat(const Socat&) = delete;
    Socat& operator=(const Socat&) = delete;

private:
    pid_t pid = -1;
};

// One game connection to the host bot by one path.
struct Session {
    Fd game;
    Fd bot;
    PacketReader gameIn{game};
    PacketReader botIn{bot};
    std::unique_ptr<Socat> socat;
};

// What the paths share: the host bot's listeners and the proxy.
struct Fixture {
    Fd botListener = ListenOn(kBotAddress);
    Fd resumeListener = ListenOn(kBotAddress);
    ProxyUnderTest proxy{kBotAddress};

    std::unique_ptr<Session> Open(Path path) {
        auto session = std::make_unique<Session>();
        const uint16_t botPort = LocalPort(botListener);
        if (path == Path::kDirect) {
            session->game = ConnectTo(kBotAddress, botPort);
        } else if (path == Path::kSocat) {
            const uint16_t port = FreePort("127.0.0.1");
            session->socat = std::make_unique<Socat>(port, botPort);
            session->game = ConnectTo("127.0.0.1", port);
        } else {
            // One relay at a time: the previous game's relay must be gone.
            proxy.WaitIdle();
            proxy.Redirect(kBotAddress, botPort);
            session->game = ConnectTo("127.0.0.1", proxy.Port());
        }
        session->bot = AcceptWithin(botListener, 5000);
        if (!session->game.IsOpen() || !session->bot.IsOpen()) {
            std::fprintf(stderr, "relay-bench: could not connect a session\n");
            std::exit(1);
        }
        return session;
    }
};

void Fail(const char* what) {
    std::fprintf(stderr, "relay-bench: %s\n", what);
    std::exit(1);
}

ByteArray TimeSlot(uint32_t number, std::size_t size = 14) {
    return Numbered(W3GS_HEADER, W3GS_TIME_SLOT, number, size);
}

// Waits for the real time slot with this number, passing over the empty
// ones and the proxy's chat lines.
bool AwaitTimeSlot(PacketReader& reader, uint32_t number, int timeoutMs = 5000) {
    ByteArray packet;
    while (reader.NextOf(W3GS_HEADER, W3GS_TIME_SLOT, packet, timeoutMs)) {
        if (packet.size() > 6 && NumberOf(packet) == number) {
            return true;
        }
    }
    return false;
}

// Join, handshake answer, game start and the first time slot: with the
// proxy this arms the disconnect protection. The same bytes go every path.
void StartGame(Session& session, bool answerHandshake, uint16_t resumePort, uint8_t slotLimit) {
    ByteArray join{2, 0, 0x55, 0x55, 3, 2, 0, 0x17, 0xE0, 127, 0, 0, 1};
    ByteArray opening = Framed(W3GS_HEADER, W3GS_JOIN_ACCEPTED, join);
    if (answerHandshake) {
        ByteArray answer{static_cast<uint8_t>(resumePort & 0xFF),
                         static_cast<uint8_t>(resumePort >> 8), 7};
        AppendBytes(answer, kResumeKey, false);
        answer.push_back(slotLimit);
        AppendBytes(opening, Framed(RECONNECT_HEADER, RECONNECT_HANDSHAKE, answer));
    }
    AppendBytes(opening, Framed(W3GS_HEADER, W3GS_GAME_STARTED, {}));
    AppendBytes(opening, TimeSlot(0));
    if (!SendAll(session.bot, opening) || !AwaitTimeSlot(session.gameIn, 0)) {
        Fail("the game did not start");
    }
}

void Close(Fixture& fixture, std::unique_ptr<Session>& session) {
    session.reset();
    fixture.proxy.WaitIdle();
}

// ---------------------------------------------------------------- latency

struct Latency {
    std::vector<double> gameToBot;
    std::vector<double> botToGame;
};

// One packet in flight at a time, after a random pause so that it meets the
// relay's loop at a random point of its wait.
void SampleOneWay(const Fd& from, PacketReader& to, uint8_t id, uint32_t& number, int count,
                  std::mt19937& random, std::vector<double>& samples) {
    std::uniform_int_distribution<int> pause(200, 2000);
    ByteArray packet;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        const ByteArray sent = Numbered(W3GS_HEADER, id, ++number, 24);
        const Clock::time_point start = Clock::now();
        if (!SendAll(from, sent)) {
            Fail("latency: send failed");
        }
        do {
            if (!to.NextOf(W3GS_HEADER, id, packet)) {
                Fail("latency: packet lost");
            }
        } while (NumberOf(packet) != number);
        samples.push_back(Micros(start, Clock::now()));
    }
}

void MeasureLatency(Fixture& fixture, const Plan& plan, Latency (&results)[3]) {
    std::mt19937 random(12345);
    for (int round = 0; round < plan.latencyRounds; ++round) {
        for (Path path : kPaths) {
            std::unique_ptr<Session> session = fixture.Open(path);
            StartGame(*session, true, LocalPort(fixture.resumeListener), 0);
            Latency& result = results[static_cast<int>(path)];
            uint32_t number = 0;
            SampleOneWay(session->game, session->botIn, kGameAction, number,
                         plan.latencySamplesPerRound, random, result.gameToBot);
            SampleOneWay(session->bot, session->gameIn, W3GS_TIME_SLOT, number,
                         plan.latencySamplesPerRound, random, result.botToGame);
            Close(fixture, session);
        }
    }
}

// ------------------------------------------------------------- throughput

// Megabytes (10^6 bytes) a second of 1400-byte packets from one end to the
// other, counted over the plan's window after a short warm-up. The receiver
// acknowledges as the host bot would, so the proxy's resend buffer is trimmed.
double Bulk(Session& session, bool gameToBot, double seconds) {
    const Fd& sender = gameToBot ? session.game : session.bot;
    const Fd& receiver = gameToBot ? session.bot : session.game;
    const uint8_t id = gameToBot ? kGameAction : W3GS_TIME_SLOT;
    ByteArray block;
    for (uint32_t i = 0; i < 46; ++i) {
        AppendBytes(block, Numbered(W3GS_HEADER, id, i, kBulkPacketSize));
    }
    std::thread pump([&] {
        while (SendAll(sender, block)) {
        }
    });

    const Clock::time_point start = Clock::now();
    const Clock::time_point windowStart = start + std::chrono::milliseconds(300);
    const Clock::time_point windowEnd =
        windowStart + std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6));
    uint64_t total = 0;
    uint64_t counted = 0;
    uint64_t nextAck = 1 << 20;
    std::vector<char> chunk(256 * 1024);
    while (true) {
        const ssize_t received = recv(receiver.Get(), chunk.data(), chunk.size(), 0);
        if (received <= 0) {
            Fail("throughput: stream ended");
        }
        const Clock::time_point now = Clock::now();
        total += static_cast<uint64_t>(received);
        if (now >= windowStart) {
            counted += static_cast<uint64_t>(received);
        }
        if (gameToBot && total >= nextAck) {
            SendAll(receiver,
                    Framed(RECONNECT_HEADER, RECONNECT_ACK,
                           UInt32ToBytes(static_cast<uint32_t>(total / kBulkPacketSize), false)));
            nextAck += 1 << 20;
        }
        if (now >= windowEnd) {
            break;
        }
    }
    const double elapsed = Micros(windowStart, Clock::now()) / 1e6;
    // Unblocks the pump's send.
    shutdown(sender.Get(), SHUT_RDWR);
    pump.join();
    return static_cast<double>(counted) / elapsed / 1e6;
}

struct Throughput {
    double gameToBot = 0;
    double botToGame = 0;
};

void MeasureThroughput(Fixture& fixture, const Plan& plan, Throughput (&results)[3]) {
    for (Path path : kPaths) {
        for (bool gameToBot : {true, false}) {
            std::unique_ptr<Session> session = fixture.Open(path);
            StartGame(*session, true, LocalPort(fixture.resumeListener), 0);
            const double rate = Bulk(*session, gameToBot, plan.throughputSeconds);
            (gameToBot ? results[static_cast<int>(path)].gameToBot
                       : results[static_cast<int>(path)].botToGame) = rate;
            Close(fixture, session);
        }
    }
}

// -------------------------------------------------------------------- CPU

struct IdleCpu {
    double noRelayPercent = 0;
    double noRelayTurns = 0;
    double relayPercent = 0;
    double relayTurns = 0;
};

// Share of one core the worker used over the window, and its loop turns a
// second.
void MeasureWorker(const ProxyUnderTest& proxy, int seconds, double& percent, double& turns) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpuStart = proxy.WorkerCpuSeconds();
    const uint64_t updatesStart = proxy.Updates();
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double elapsed = Micros(start, Clock::now()) / 1e6;
    percent = (proxy.WorkerCpuSeconds() - cpuStart) / elapsed * 100.0;
    turns = static_cast<double>(proxy.Updates() - updatesStart) / elapsed;
}

IdleCpu MeasureIdleCpu(const Plan& plan) {
    IdleCpu result;
    {
        ProxyUnderTest proxy(kBotAddress);
        MeasureWorker(proxy, plan.cpuSeconds, result.noRelayPercent, result.noRelayTurns);
    }
    Fixture fixture;
    // A relay in the lobby: connected both ways, nothing said.
    std::unique_ptr<Session> session = fixture.Open(Path::kProxy);
    MeasureWorker(fixture.proxy, plan.cpuSeconds, result.relayPercent, result.relayTurns);
    Close(fixture, session);
    return result;
}

// ----------------------------------------------------------------- resume

struct Resume {
    std::vector<double> toResumeRequest;  // accept -> RECONNECT_RESUME at the bot
    std::vector<double> toReplay;         // accept -> first replayed packet at the bot
    std::vector<double> toGame;           // accept -> first host-bot packet at the game
};

// The host bot drops the link; the proxy reconnects to the resume port. The
// bot claims to have lost the game's last two packets, so both are replayed.
Resume MeasureResume(const Plan& plan) {
    Fixture fixture;
    Resume result;
    for (int relay = 0; relay < plan.resumeRelays; ++relay) {
        std::unique_ptr<Session> session = fixture.Open(Path::kProxy);
        StartGame(*session, true, LocalPort(fixture.resumeListener), 3);
        uint32_t gameSent = 0;
        uint32_t slot = 0;
        ByteArray packet;
        for (int resume = 0; resume < plan.resumesPerRelay; ++resume) {
            for (int i = 0; i < 5; ++i) {
                SendAll(session->game, Numbered(W3GS_HEADER, kGameAction, ++gameSent, 24));
            }
            for (int i = 0; i < 5; ++i) {
                if (!session->botIn.NextOf(W3GS_HEADER, kGameAction, packet)) {
                    Fail("resume: game packet lost before the break");
                }
            }
            const uint32_t claimed = gameSent - 2;

            session->bot.Close();
            Fd resumed = AcceptWithin(fixture.resumeListener, 15000);
            const Clock::time_point accepted = Clock::now();
            if (!resumed.IsOpen()) {
                Fail("resume: no reconnect");
            }
            session->bot = std::move(resumed);
            session->botIn.Clear();
            if (!session->botIn.NextOf(RECONNECT_HEADER, RECONNECT_RESUME, packet)) {
                Fail("resume: no resume request");
            }
            result.toResumeRequest.push_back(Micros(accepted, Clock::now()));

            ByteArray answer =
                Framed(RECONNECT_HEADER, RECONNECT_RESUME, UInt32ToBytes(claimed, false));
            AppendBytes(answer, TimeSlot(++slot));
            SendAll(session->bot, answer);
            if (!session->botIn.NextOf(W3GS_HEADER, kGameAction, packet) ||
                NumberOf(packet) != claimed + 1) {
                Fail("resume: wrong replay");
            }
            result.toReplay.push_back(Micros(accepted, Clock::now()));
            if (!AwaitTimeSlot(session->gameIn, slot)) {
                Fail("resume: host bot's packet lost");
            }
            result.toGame.push_back(Micros(accepted, Clock::now()));
            if (!session->botIn.NextOf(W3GS_HEADER, kGameAction, packet) ||
                NumberOf(packet) != gameSent) {
                Fail("resume: second replayed packet missing");
            }
        }
        Close(fixture, session);
    }
    return result;
}

// ----------------------------------------------------------------- memory

struct Memory {
    long rssAt10MinKb = 0;
    long rssAtEndKb = 0;
    long peakRssKb = 0;
    uint64_t resendBytesAt10Min = 0;
    uint64_t resendBytesAtEnd = 0;
    uint64_t resendPacketsAtEnd = 0;
    uint32_t gamePackets = 0;
    bool ok = false;
};

std::atomic<uint32_t> gFakeTicks{1000000};

// A "Vm...:" figure of /proc/self/status, in KiB.
long StatusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(field.size()));
        }
    }
    return 0;
}

long ResidentKb() {
    return StatusKb("VmRSS:");
}

// An hour of play in compressed time: every 100 ms of game time the host bot
// sends a time slot and the game a keep-alive, every third an action too.
// The clock the proxy reads moves on only once both have been relayed.
Memory SimulateHour(const Plan& plan, bool acknowledge) {
    SetTickSource([] { return gFakeTicks.load(); });
    Memory result;
    Fixture fixture;
    std::unique_ptr<Session> session = fixture.Open(Path::kProxy);
    StartGame(*session, acknowledge, LocalPort(fixture.resumeListener), 3);

    std::vector<uint16_t> gameSizes;
    uint32_t botReceived = 0;
    const uint32_t ticks = static_cast<uint32_t>(plan.simulatedMinutes) * 600;
    ByteArray packet;
    for (uint32_t tick = 1; tick <= ticks; ++tick) {
        SendAll(session->bot, TimeSlot(tick, tick % 2 == 0 ? 26 : 14));
        ByteArray fromGame = Numbered(W3GS_HEADER, kGameKeepAlive, tick, 9);
        gameSizes.push_back(9);
        if (tick % 3 == 0) {
            AppendBytes(fromGame, Numbered(W3GS_HEADER, kGameAction, tick, 22));
            gameSizes.push_back(22);
        }
        SendAll(session->game, fromGame);
        if (!AwaitTimeSlot(session->gameIn, tick)) {
            return result;
        }
        while (botReceived < gameSizes.size()) {
            if (!session->botIn.Next(packet)) {
                return result;
            }
            botReceived += packet[0] == W3GS_HEADER ? 1 : 0;
        }
        if (acknowledge && tick % 100 == 0) {
            SendAll(session->bot, Framed(RECONNECT_HEADER, RECONNECT_ACK,
                                         UInt32ToBytes(botReceived, false)));
        }
        gFakeTicks += 100;
        if (tick % 6000 == 0 || tick == ticks) {
            // The worker publishes its figures after the update that took the
            // game's packets.
            while (fixture.proxy.Figures().localPacketCount < gameSizes.size()) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            const std::size_t held = fixture.proxy.Figures().resendPackets;
            uint64_t bytes = 0;
            for (std::size_t i = gameSizes.size() - held; i < gameSizes.size(); ++i) {
                bytes += gameSizes[i];
            }
            if (tick == 6000 || (tick == ticks && ticks < 6000)) {
                result.rssAt10MinKb = ResidentKb();
                result.resendBytesAt10Min = bytes;
            }
            result.rssAtEndKb = ResidentKb();
            result.resendBytesAtEnd = bytes;
            result.resendPacketsAtEnd = held;
        }
    }
    result.gamePackets = static_cast<uint32_t>(gameSizes.size());
    Close(fixture, session);
    result.peakRssKb = StatusKb("VmHWM:");
    result.ok = true;
    return result;
}

// Runs the simulation in a child process of its own, so that each peak
// resident size is that scenario's alone.
Memory SimulateHourApart(const Plan& plan, bool acknowledge) {
    int channel[2];
    if (pipe(channel) != 0) {
        Fail("pipe");
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const Memory result = SimulateHour(plan, acknowledge);
        const ssize_t written = write(channel[1], &result, sizeof result);
        _exit(written == sizeof result ? 0 : 1);
    }
    close(channel[1]);
    Memory result;
    const ssize_t got = read(channel[0], &result, sizeof result);
    close(channel[0]);
    waitpid(child, nullptr, 0);
    if (got != sizeof result || !result.ok) {
        Fail("memory: the simulated hour did not finish");
    }
    return result;
}

// ------------------------------------------------------------------ table

std::string Number(double value, int decimals = 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Verdict(bool met) {
    return met ? "met" : "MISSED";
}

void Row(const std::string& measure, const std::string& direct, const std::string& socat,
         const std::string& proxy, const std::string& ratio, const std::string& target,
         const std::string& verdict) {
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", measure.c_str(), direct.c_str(),
                socat.c_str(), proxy.c_str(), ratio.c_str(), target.c_str(), verdict.c_str());
}

void LatencyRows(const char* direction, const std::vector<double> (&samples)[3]) {
    for (double fraction : {0.5, 0.99}) {
        const char* name = fraction == 0.5 ? "p50" : "p99";
        const double direct = Percentile(samples[0], fraction);
        const double socat = Percentile(samples[1], fraction);
        const double proxy = Percentile(samples[2], fraction);
        Row(std::string("one-way latency ") + direction + " " + name + " (µs)", Number(direct),
            Number(socat), Number(proxy), Number(proxy / socat, 2), "", "");
    }
    for (double fraction : {0.5, 0.99}) {
        const char* name = fraction == 0.5 ? "p50" : "p99";
        const double direct = Percentile(samples[0], fraction);
        const double socatAdded = Percentile(samples[1], fraction) - direct;
        const double proxyAdded = Percentile(samples[2], fraction) - direct;
        const double ratio = proxyAdded / socatAdded;
        const double limit = fraction == 0.5 ? 1.0 : 1.2;
        Row(std::string("added latency ") + direction + " " + name + " (µs)", "0",
            Number(socatAdded), Number(proxyAdded), Number(ratio, 2),
            "ratio ≤ " + Number(limit, 1), Verdict(ratio <= limit));
    }
}

void PrintTable(const Latency (&latency)[3], const Throughput (&throughput)[3],
                const IdleCpu& cpu, const Resume& resume, const Memory& acked,
                const Memory& unacked, const Plan& plan) {
    std::printf("| measure | direct | socat | proxy | proxy/socat | target | verdict |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    const std::vector<double> gameToBot[3] = {latency[0].gameToBot, latency[1].gameToBot,
                                              latency[2].gameToBot};
    const std::vector<double> botToGame[3] = {latency[0].botToGame, latency[1].botToGame,
                                              latency[2].botToGame};
    LatencyRows("game→bot", gameToBot);
    LatencyRows("bot→game", botToGame);

    Row("throughput game→bot, 1400-byte packets (MB/s)", Number(throughput[0].gameToBot),
        Number(throughput[1].gameToBot), Number(throughput[2].gameToBot),
        Number(throughput[2].gameToBot / throughput[1].gameToBot, 2), "", "");
    Row("throughput bot→game, 1400-byte packets (MB/s)", Number(throughput[0].botToGame),
        Number(throughput[1].botToGame), Number(throughput[2].botToGame),
        Number(throughput[2].botToGame / throughput[1].botToGame, 2), "", "");

    const std::string window = std::to_string(plan.cpuSeconds) + " s";
    Row("worker CPU, no relay, over " + window + " (% of a core)", "", "",
        Number(cpu.noRelayPercent, 3) + " (" + Number(cpu.noRelayTurns, 0) + " turns/s)", "",
        "", "");
    Row("worker CPU, idle relay, over " + window + " (% of a core)", "", "",
        Number(cpu.relayPercent, 3) + " (" + Number(cpu.relayTurns, 0) + " turns/s)", "",
        "< 1%", Verdict(cpu.relayPercent < 1.0));

    auto ms = [](const std::vector<double>& samples, double fraction) {
        return Percentile(samples, fraction) / 1000.0;
    };
    const std::string count = " (" + std::to_string(resume.toReplay.size()) + " resumes)";
    Row("resume: accept → resume request at bot, p50 / max (ms)", "", "",
        Number(ms(resume.toResumeRequest, 0.5), 2) + " / " +
            Number(ms(resume.toResumeRequest, 1.0), 2),
        "", "", "");
    Row("resume: accept → first replayed packet at bot, p50 / max (ms)" + count, "", "",
        Number(ms(resume.toReplay, 0.5), 2) + " / " + Number(ms(resume.toReplay, 1.0), 2), "",
        "≤ 50 ms", Verdict(ms(resume.toReplay, 1.0) <= 50.0));
    Row("resume: accept → first host-bot packet at game, p50 / max (ms)" + count, "", "",
        Number(ms(resume.toGame, 0.5), 2) + " / " + Number(ms(resume.toGame, 1.0), 2), "",
        "≤ 50 ms", Verdict(ms(resume.toGame, 1.0) <= 50.0));

    const std::string hour = std::to_string(plan.simulatedMinutes) + " min";
    const std::string atTen = plan.simulatedMinutes > 10 ? "10 min" : hour;
    Row("memory, acks every 10 s: resend buffer at " + atTen + " → " + hour + " (bytes)", "",
        "", std::to_string(acked.resendBytesAt10Min) + " → " +
                std::to_string(acked.resendBytesAtEnd),
        "", "flat", Verdict(acked.resendBytesAtEnd <= acked.resendBytesAt10Min + 1024));
    Row("memory, acks every 10 s: resident at " + atTen + " → " + hour + ", peak (KiB)", "", "",
        std::to_string(acked.rssAt10MinKb) + " → " + std::to_string(acked.rssAtEndKb) +
            ", peak " + std::to_string(acked.peakRssKb),
        "", "flat", Verdict(acked.rssAtEndKb <= acked.rssAt10MinKb + 256));
    Row("memory, no handshake answer: resend buffer at " + atTen + " → " + hour + " (bytes)", "",
        "", std::to_string(unacked.resendBytesAt10Min) + " → " +
                std::to_string(unacked.resendBytesAtEnd) + " (" +
                std::to_string(unacked.resendPacketsAtEnd) + " of " +
                std::to_string(unacked.gamePackets) + " packets)",
        "", "", "");
    Row("memory, no handshake answer: resident at " + atTen + " → " + hour + ", peak (KiB)", "",
        "", std::to_string(unacked.rssAt10MinKb) + " → " + std::to_string(unacked.rssAtEndKb) +
                ", peak " + std::to_string(unacked.peakRssKb),
        "", "", "");
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    using namespace bench;
    const Plan plan = argc > 1 && std::strcmp(argv[1], "--quick") == 0 ? kQuickPlan : kFullPlan;

    // The simulated hours first, each forked while this process has no other
    // thread yet.
    std::fprintf(stderr, "relay-bench: simulated hour with acknowledgements\n");
    const Memory acked = SimulateHourApart(plan, true);
    std::fprintf(stderr, "relay-bench: simulated hour without a handshake answer\n");
    const Memory unacked = SimulateHourApart(plan, false);

    Latency latency[3];
    Throughput throughput[3];
    {
        Fixture fixture;
        std::fprintf(stderr, "relay-bench: latency\n");
        MeasureLatency(fixture, plan, latency);
        std::fprintf(stderr, "relay-bench: throughput\n");
        MeasureThroughput(fixture, plan, throughput);
    }
    std::fprintf(stderr, "relay-bench: worker CPU\n");
    const IdleCpu cpu = MeasureIdleCpu(plan);
    std::fprintf(stderr, "relay-bench: resume\n");
    const Resume resume = MeasureResume(plan);

    PrintTable(latency, throughput, cpu, resume, acked, unacked, plan);
    return 0;
}
