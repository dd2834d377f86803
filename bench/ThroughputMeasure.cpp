/*
 * Measures bulk transfer by having one thread send blocks without pause while the calling thread
 * receives and counts. MeasureThroughput opens a new session for each round, path and direction,
 * so no window inherits queued data from another, and then reduces the rates to medians.
 */
#include "bench/ThroughputMeasure.h"

#include <sys/socket.h>

#include <chrono>
#include <thread>

namespace bench {
namespace {

// Megabytes (10^6 bytes) a second of 1400-byte packets from one end to the
// other, counted over the plan's window after a short warm-up. The receiver
// acknowledges as the host bot would, so the proxy's resend buffer is trimmed.
double Bulk(Session& session, bool gameToBot, double seconds) {
    const Fd& sender = gameToBot ? session.game : session.bot;
    const Fd& receiver = gameToBot ? session.bot : session.game;
    const uint8_t id = gameToBot ? wire::kOutgoingAction : wire::kTimeSlot;
    // Many packets go out in one send to keep the cost of system calls low: 46 packets of 1400
    // bytes make 64,400 bytes.
    ByteArray block;
    for (uint32_t i = 0; i < 46; ++i) {
        AppendBytes(block, Numbered(wire::kGameHeader, id, i, kBulkPacketSize));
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
    // An acknowledgement is due after each 2^20 bytes, warm-up included. At 1,048,576 bytes the
    // division gives 748, as a packet received in part doesn't count.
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
            SendAll(receiver, wire::BuildAck(static_cast<uint32_t>(total / kBulkPacketSize)));
            nextAck += 1 << 20;
        }
        if (now >= windowEnd) {
            break;
        }
    }
    // The last receive can end after windowEnd, so the rate is divided by the time that really
    // passed.
    const double elapsed = Micros(windowStart, Clock::now()) / 1e6;
    // Unblocks the pump's send.
    shutdown(sender.Get(), SHUT_RDWR);
    // The pump holds references to locals of this function, so it must end before they go.
    pump.join();
    return static_cast<double>(counted) / elapsed / 1e6;
}

}  // namespace

void MeasureThroughput(Fixture& fixture, const Plan& plan, Throughput (&results)[3]) {
    // Indexed by path, then direction, where 0 is game to bot and 1 is bot to game.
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

}  // namespace bench
