// Google Benchmark for the packet work of an update step: cutting a received
// chunk into packets, and, in a real relay stepped on loopback, the update
// steps that trim the resend buffer on an acknowledgement and that replay it
// on a resume answer. The last two include the step's socket calls: they are
// the stall the game sees while the relay does that work.
#include <benchmark/benchmark.h>

#include "protocol/PacketFramer.h"
#include "sim-common/ReconnectMessages.h"
#include "support/SteppedRelay.h"

namespace {

constexpr std::size_t kActionSize = 16;
constexpr uint32_t kMaxResumes = 5;

ByteArray Action(uint32_t number) {
    ByteArray payload = UInt32ToBytes(number, false);
    payload.resize(kActionSize - 4, 0x5A);
    return wire::Frame(wire::kGameHeader, wire::kOutgoingAction, payload);
}

// The game sends count more packets; returns once the relay holds them all
// and the host bot has had them.
void FillResendBuffer(SteppedRelay& relay, int count, uint32_t& sent) {
    const std::size_t target = relay.ResendPackets() + static_cast<std::size_t>(count);
    while (relay.ResendPackets() < target) {
        ByteArray batch;
        const std::size_t held = relay.ResendPackets();
        for (std::size_t i = 0; i < 64 && held + i < target; ++i) {
            AppendBytes(batch, Action(++sent));
        }
        Require(SendBytes(relay.game, batch), "the game sends");
        Require(relay.StepUntil(
                    [&] { return relay.ResendPackets() >= held + batch.size() / kActionSize; }),
                "the relay takes the game's packets");
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * kActionSize;
    Require(relay.StepUntil([&] { return relay.botReceived.size() >= bytes; }, 10000),
            "the host bot gets them");
    relay.botReceived.clear();
}

void CutPackets_8KiB(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const ByteArray packet =
        wire::Frame(wire::kGameHeader, wire::kOutgoingAction, ByteArray(size - 4, 0x5A));
    // Eight receives' worth, the last packet cut short as a receive leaves it.
    std::string chunk;
    while (chunk.size() < 8192) {
        chunk.append(packet.begin(), packet.end());
    }
    chunk.resize(8192);
    std::size_t packets = 0;
    for (auto _ : state) {
        std::string buffer = chunk;
        CutPackets(buffer, true, [&](uint8_t, int32_t, const ByteArray&) { ++packets; });
        benchmark::DoNotOptimize(buffer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk.size()));
    state.counters["packets"] =
        benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
}
BENCHMARK(CutPackets_8KiB)->Arg(9)->Arg(24)->Arg(200)->Arg(1400);

void UpdateStep_TrimOnAcknowledgement(benchmark::State& state) {
    SteppedRelay& relay = SteppedRelay::Get();
    relay.Open();
    relay.ArmProtection();
    uint32_t sent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FillResendBuffer(relay, static_cast<int>(state.range(0)), sent);
        const ByteArray ack = wire::BuildAck(sent);
        state.ResumeTiming();
        SendBytes(relay.bot, ack);
        relay.StepUntil([&] { return relay.ResendPackets() == 0; });
    }
    relay.Close();
}
BENCHMARK(UpdateStep_TrimOnAcknowledgement)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

void UpdateStep_ReplayOnResume(benchmark::State& state) {
    SteppedRelay& relay = SteppedRelay::Get();
    const int count = static_cast<int>(state.range(0));
    uint32_t sent = 0;
    uint32_t resumes = kMaxResumes;
    for (auto _ : state) {
        state.PauseTiming();
        // A relay resumes at most five times; then a new game begins.
        if (resumes == kMaxResumes) {
            if (relay.RelayExists()) {
                relay.Close();
            }
            relay.Open();
            relay.ArmProtection();
            sent = 0;
            resumes = 0;
        }
        FillResendBuffer(relay, count, sent);
        Require(relay.BreakAndAcceptResume(), "the relay reconnects");
        Require(relay.StepUntil([&] { return relay.botReceived.size() >= 13; }),
                "the resume request arrives");
        relay.botReceived.clear();
        // The host bot has none of the last count packets.
        const ByteArray answer = wire::BuildResumeAnswer(sent - count);
        const std::size_t replayBytes = static_cast<std::size_t>(count) * kActionSize;
        state.ResumeTiming();

        SendBytes(relay.bot, answer);
        relay.StepUntil([&] { return relay.botReceived.size() >= replayBytes; }, 10000);

        state.PauseTiming();
        Require(relay.botReceived.size() == replayBytes, "exactly the missing packets come again");
        relay.botReceived.clear();
        SendBytes(relay.bot, wire::BuildAck(sent));
        Require(relay.StepUntil([&] { return relay.ResendPackets() == 0; }), "all acknowledged");
        ++resumes;
        state.ResumeTiming();
    }
    relay.Close();
}
BENCHMARK(UpdateStep_ReplayOnResume)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
