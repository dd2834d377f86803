#include "bench/MemoryMeasure.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "util/Clock.h"

namespace bench {
namespace {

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
        ByteArray fromGame =
            Numbered(wire::kGameHeader, wire::kOutgoingKeepAlive, tick, kKeepAliveSize);
        ++gameSent;
        if (TickHasAction(tick)) {
            AppendBytes(fromGame,
                        Numbered(wire::kGameHeader, wire::kOutgoingAction, tick, kActionSize));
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
            botReceived += packet[0] == wire::kGameHeader ? 1 : 0;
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
            SendAll(session->bot, wire::BuildAck(botReceived));
        }
    }
    result.gamePackets = gameSent;
    Close(fixture, session);
    result.peakRssKb = StatusKb("VmHWM:");
    result.ok = true;
    return result;
}

}  // namespace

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

}  // namespace bench
