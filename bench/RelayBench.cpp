// The relay measured as it runs in the game: a proxy host whose worker loop
// has a thread of its own, a game and a host bot on loopback. Every figure is
// measured in the same run, side by side with a direct connection and with
// socat relaying the same traffic, and printed as one table.
//
//   relay-bench           the full run (about two minutes)
//   relay-bench --quick   a short smoke run with few samples
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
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
    int throughputRounds;
    double throughputSeconds;
    int cpuSeconds;
    int resumeRelays;
    int resumesPerRelay;
    int simulatedMinutes;
};

constexpr Plan kFullPlan{4, 500, 5, 0.5, 10, 4, 5, 60};
constexpr Plan kQuickPlan{1, 30, 1, 0.3, 1, 1, 2, 6};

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

void Fail(const char* what) {
    std::fprintf(stderr, "relay-bench: %s\n", what);
    std::exit(1);
}

// socat relaying one connection from 127.0.0.1:port to the host bot.
class Socat {
public:
    Socat(uint16_t listenPort, uint16_t botPort) {
        const std::string from =
            "TCP4-LISTEN:" + std::to_string(listenPort) + ",bind=127.0.0.1,reuseaddr,nodelay";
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
    // Per path: from the game's connect to the host bot's accept, in µs.
    std::vector<double> connectTimes[3];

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
        const Clock::time_point connected = Clock::now();
        session->bot = AcceptWithin(botListener, 5000);
        connectTimes[static_cast<int>(path)].push_back(Micros(connected, Clock::now()));
        if (!session->game.IsOpen() || !session->bot.IsOpen()) {
            Fail("could not connect a session");
        }
        return session;
    }
};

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
    ByteArray opening = wire::Frame(W3GS_HEADER, W3GS_JOIN_ACCEPTED, join);
    if (answerHandshake) {
        ByteArray answer{static_cast<uint8_t>(resumePort & 0xFF),
                         static_cast<uint8_t>(resumePort >> 8), 7};
        AppendBytes(answer, kResumeKey, false);
        answer.push_back(slotLimit);
        AppendBytes(opening, wire::Frame(RECONNECT_HEADER, RECONNECT_HANDSHAKE, answer));
    }
    AppendBytes(opening, wire::Frame(W3GS_HEADER, W3GS_GAME_STARTED, {}));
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

// One packet in flight, after a random pause so that it meets the relay's
// loop at a random point of its wait.
double SampleOneWay(const Fd& from, PacketReader& to, uint8_t id, uint32_t number,
                    std::mt19937& random) {
    std::uniform_int_distribution<int> pause(200, 2000);
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    const ByteArray sent = Numbered(W3GS_HEADER, id, number, 24);
    const Clock::time_point start = Clock::now();
    if (!SendAll(from, sent)) {
        Fail("latency: send failed");
    }
    ByteArray packet;
    do {
        if (!to.NextOf(W3GS_HEADER, id, packet)) {
            Fail("latency: packet lost");
        }
    } while (NumberOf(packet) != number);
    return Micros(start, Clock::now());
}

// The three paths are open at once and take turns, packet by packet, in a
// random order, so that whatever else the machine does falls on all alike.
void MeasureLatency(Fixture& fixture, const Plan& plan, Latency (&results)[3]) {
    std::mt19937 random(12345);
    for (int round = 0; round < plan.latencyRounds; ++round) {
        std::unique_ptr<Session> sessions[3];
        for (Path path : kPaths) {
            sessions[static_cast<int>(path)] = fixture.Open(path);
            StartGame(*sessions[static_cast<int>(path)], true, LocalPort(fixture.resumeListener),
                      0);
        }
        int order[3] = {0, 1, 2};
        for (uint32_t number = 1; number <= uint32_t(plan.latencySamplesPerRound); ++number) {
            std::shuffle(order, order + 3, random);
            for (int path : order) {
                Session& session = *sessions[path];
                results[path].gameToBot.push_back(
                    SampleOneWay(session.game, session.botIn, kGameAction, number, random));
                results[path].botToGame.push_back(
                    SampleOneWay(session.bot, session.gameIn, W3GS_TIME_SLOT, number, random));
            }
        }
        for (std::unique_ptr<Session>& session : sessions) {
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
            SendAll(
                receiver,
                wire::Frame(RECONNECT_HEADER, RECONNECT_ACK,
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

// The median of a few short windows per path and direction, the paths taking
// turns, so a burst of other work on the machine spoils one window only.
void MeasureThroughput(Fixture& fixture, const Plan& plan, Throughput (&results)[3]) {
    std::vector<double> rates[3][2];
    for (int round = 0; round < plan.throughputRounds; ++round) {
        for (Path path : kPaths) {
            for (int direction = 0; direction < 2; ++direction) {
                std::unique_ptr<Session> session = fixture.Open(path);
                StartGame(*session, true, LocalPort(fixture.resumeListener), 0);
                rates[static_cast<int>(path)][direction].push_back(
                    Bulk(*session, direction == 0, plan.throughputSeconds));
                Close(fixture, session);
            }
        }
    }
    for (int path = 0; path < 3; ++path) {
        results[path].gameToBot = Percentile(rates[path][0], 0.5);
        results[path].botToGame = Percentile(rates[path][1], 0.5);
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
                wire::Frame(RECONNECT_HEADER, RECONNECT_RESUME, UInt32ToBytes(claimed, false));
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
    uint64_t resendBytesMax = 0;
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
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
        }
    }
    return 0;
}

long ResidentKb() {
    return StatusKb("VmRSS:");
}

// What the game sends in one 100 ms tick of play: a keep-alive, and on every
// third tick an action too.
constexpr std::size_t kKeepAliveSize = 9;
constexpr std::size_t kActionSize = 22;

bool TickHasAction(uint32_t tick) {
    return tick % 3 == 0;
}

// Bytes of the game's newest `count` packets, up to and including `tick`.
uint64_t BytesOfNewest(uint32_t tick, std::size_t count) {
    uint64_t bytes = 0;
    for (; count > 0 && tick > 0; --tick) {
        if (TickHasAction(tick)) {
            bytes += kActionSize;
            --count;
        }
        if (count > 0) {
            bytes += kKeepAliveSize;
            --count;
        }
    }
    return bytes;
}

// An hour of play in compressed time: every 100 ms of game time the host bot
// sends a time slot and the game its packets. The clock the proxy reads moves
// on only once both have been relayed. The resend buffer is read every 10 s,
// just before the host bot's acknowledgement, when it is fullest.
Memory SimulateHour(const Plan& plan, bool acknowledge) {
    SetTickSource([] { return gFakeTicks.load(); });
    Memory result;
    Fixture fixture;
    std::unique_ptr<Session> session = fixture.Open(Path::kProxy);
    StartGame(*session, acknowledge, LocalPort(fixture.resumeListener), 3);

    uint32_t gameSent = 0;
    uint32_t botReceived = 0;
    const uint32_t ticks = static_cast<uint32_t>(plan.simulatedMinutes) * 600;
    const uint32_t tenMinutes = std::min<uint32_t>(6000, ticks);
    ByteArray packet;
    for (uint32_t tick = 1; tick <= ticks; ++tick) {
        SendAll(session->bot, TimeSlot(tick, tick % 2 == 0 ? 26 : 14));
        ByteArray fromGame = Numbered(W3GS_HEADER, kGameKeepAlive, tick, kKeepAliveSize);
        ++gameSent;
        if (TickHasAction(tick)) {
            AppendBytes(fromGame, Numbered(W3GS_HEADER, kGameAction, tick, kActionSize));
            ++gameSent;
        }
        SendAll(session->game, fromGame);
        if (!AwaitTimeSlot(session->gameIn, tick)) {
            return result;
        }
        while (botReceived < gameSent) {
            if (!session->botIn.Next(packet)) {
                return result;
            }
            botReceived += packet[0] == W3GS_HEADER ? 1 : 0;
        }
        gFakeTicks += 100;
        if (tick % 100 != 0) {
            continue;
        }
        // The worker publishes its figures after the update that took the
        // game's packets.
        while (fixture.proxy.Figures().localPacketCount < gameSent) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const std::size_t held = fixture.proxy.Figures().resendPackets;
        const uint64_t bytes = BytesOfNewest(tick, held);
        result.resendBytesMax = std::max(result.resendBytesMax, bytes);
        if (tick == tenMinutes) {
            result.rssAt10MinKb = ResidentKb();
            result.resendBytesAt10Min = bytes;
        }
        if (tick == ticks) {
            result.rssAtEndKb = ResidentKb();
            result.resendBytesAtEnd = bytes;
            result.resendPacketsAtEnd = held;
        }
        if (acknowledge) {
            SendAll(session->bot, wire::Frame(RECONNECT_HEADER, RECONNECT_ACK,
                                              UInt32ToBytes(botReceived, false)));
        }
    }
    result.gamePackets = gameSent;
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
            Number(socatAdded), Number(proxyAdded), Number(ratio, 2), "ratio ≤ " + Number(limit, 1),
            Verdict(ratio <= limit));
    }
}

void PrintTable(const Latency (&latency)[3], const Throughput (&throughput)[3],
                const std::vector<double> (&connectTimes)[3], const IdleCpu& cpu,
                const Resume& resume, const Memory& acked, const Memory& unacked,
                const Plan& plan) {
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

    auto connectMs = [&](int path) {
        return Number(Percentile(connectTimes[path], 0.5) / 1000.0, 2) + " / " +
               Number(Percentile(connectTimes[path], 1.0) / 1000.0, 2);
    };
    Row("new game connection → host bot accepts, p50 / max (ms)", connectMs(0), connectMs(1),
        connectMs(2), "", "", "");

    const std::string window = std::to_string(plan.cpuSeconds) + " s";
    Row("worker CPU, no relay, over " + window + " (% of a core)", "", "",
        Number(cpu.noRelayPercent, 3) + " (" + Number(cpu.noRelayTurns, 0) + " turns/s)", "", "",
        "");
    Row("worker CPU, idle relay, over " + window + " (% of a core)", "", "",
        Number(cpu.relayPercent, 3) + " (" + Number(cpu.relayTurns, 0) + " turns/s)", "", "< 1%",
        Verdict(cpu.relayPercent < 1.0));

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
    Row("memory, acks every 10 s: resend buffer before an ack at " + atTen + " → " + hour +
            ", max (bytes)",
        "", "",
        std::to_string(acked.resendBytesAt10Min) + " → " + std::to_string(acked.resendBytesAtEnd) +
            ", max " + std::to_string(acked.resendBytesMax),
        "", "flat", Verdict(acked.resendBytesMax <= acked.resendBytesAt10Min + 64));
    Row("memory, acks every 10 s: resident at " + atTen + " → " + hour + ", peak (KiB)", "", "",
        std::to_string(acked.rssAt10MinKb) + " → " + std::to_string(acked.rssAtEndKb) + ", peak " +
            std::to_string(acked.peakRssKb),
        "", "flat", Verdict(acked.rssAtEndKb <= acked.rssAt10MinKb + 64));
    Row("memory, no handshake answer: resend buffer at " + atTen + " → " + hour + " (bytes)", "",
        "",
        std::to_string(unacked.resendBytesAt10Min) + " → " +
            std::to_string(unacked.resendBytesAtEnd) + " (" +
            std::to_string(unacked.resendPacketsAtEnd) + " of " +
            std::to_string(unacked.gamePackets) + " packets)",
        "", "", "");
    Row("memory, no handshake answer: resident at " + atTen + " → " + hour + ", peak (KiB)", "", "",
        std::to_string(unacked.rssAt10MinKb) + " → " + std::to_string(unacked.rssAtEndKb) +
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
    std::vector<double> connectTimes[3];
    {
        Fixture fixture;
        std::fprintf(stderr, "relay-bench: latency\n");
        MeasureLatency(fixture, plan, latency);
        std::fprintf(stderr, "relay-bench: throughput\n");
        MeasureThroughput(fixture, plan, throughput);
        for (int path = 0; path < 3; ++path) {
            connectTimes[path] = fixture.connectTimes[path];
        }
    }
    std::fprintf(stderr, "relay-bench: worker CPU\n");
    const IdleCpu cpu = MeasureIdleCpu(plan);
    std::fprintf(stderr, "relay-bench: resume\n");
    const Resume resume = MeasureResume(plan);

    PrintTable(latency, throughput, connectTimes, cpu, resume, acked, unacked, plan);
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("\nLoad average over the last 1, 5 and 15 minutes at the end: %.2f %.2f %.2f\n",
                load[0], load[1], load[2]);
    return 0;
}
