/*
 * Times single packets between the two ends of each path and collects the microseconds per path
 * and direction. Every round opens and starts three new sessions, samples them in shuffled order
 * and closes them again. Sending and receiving share one thread, so a sample runs from just before
 * the send until the reader has cut the packet out.
 */
#include "bench/LatencyMeasure.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace bench {
namespace {

// One packet in flight, after a random pause so that it meets the relay's
// loop at a random point of its wait.
double SampleOneWay(const Fd& from, PacketReader& to, uint8_t id, uint32_t number,
                    std::mt19937& random) {
    std::uniform_int_distribution<int> pause(200, 2000);
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    const ByteArray sent = Numbered(wire::kGameHeader, id, number, 24);
    const Clock::time_point start = Clock::now();
    if (!SendAll(from, sent)) {
        Fail("latency: send failed");
    }
    ByteArray packet;
    // NextOf matches only header and id, so the number decides whether this is the packet just
    // sent.
    do {
        if (!to.NextOf(wire::kGameHeader, id, packet)) {
            Fail("latency: packet lost");
        }
    } while (wire::ReadTrailingNumber(packet) != number);
    return Micros(start, Clock::now());
}

}  // namespace

void MeasureLatency(Fixture& fixture, const Plan& plan, Latency (&results)[3]) {
    // The fixed seed repeats the same sequence of pauses and path orders in every run.
    std::mt19937 random(12345);
    for (int round = 0; round < plan.latencyRounds; ++round) {
        std::unique_ptr<Session> sessions[3];
        for (Path path : kPaths) {
            sessions[static_cast<int>(path)] = fixture.Open(path);
            StartGame(*sessions[static_cast<int>(path)], true, LocalPort(fixture.resumeListener),
                      0);
        }
        int order[3] = {0, 1, 2};
        // Numbers start at 1 because StartGame has already used time slot 0.
        for (uint32_t number = 1; number <= uint32_t(plan.latencySamplesPerRound); ++number) {
            std::shuffle(order, order + 3, random);
            for (int path : order) {
                Session& session = *sessions[path];
                results[path].gameToBot.push_back(SampleOneWay(
                    session.game, session.botIn, wire::kOutgoingAction, number, random));
                results[path].botToGame.push_back(
                    SampleOneWay(session.bot, session.gameIn, wire::kTimeSlot, number, random));
            }
        }
        for (std::unique_ptr<Session>& session : sessions) {
            Close(fixture, session);
        }
    }
}

}  // namespace bench
