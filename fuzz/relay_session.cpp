// A whole session played from arbitrary bytes: the input is a script whose
// steps send bytes from either end, move the clock on (so acknowledgements,
// silence, connect time-outs and the outage timer come due), drop the host
// bot's link and take the proxy's reconnects. Whatever the script, both ends
// only ever receive whole packets, and the game only game packets.
//
// Script: a step is one byte; its value modulo 5 says what happens.
//   0 n bytes[n]  the host bot sends n bytes
//   1 n bytes[n]  the game sends n bytes
//   2 s           the clock moves on by s modulo 64, plus 1, seconds
//   3             the host bot drops its link
//   4             the host bot takes a waiting reconnect on the resume port
#include <cstddef>
#include <cstdint>

#include "support/SteppedRelay.h"

namespace {

constexpr int kStepsPerAction = 4;

enum Action { kBotSends, kGameSends, kClockMoves, kBotDrops, kBotTakesReconnect, kActions };

// Whether a stream holds nothing but whole packets.
bool WholePackets(const std::string& stream, bool acceptReconnect) {
    const wire::Cut cut = wire::CutFrames(stream, acceptReconnect);
    std::size_t bytes = 0;
    for (const ByteArray& packet : cut.packets) {
        bytes += packet.size();
    }
    return !cut.badFrame && bytes == stream.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    SteppedRelay& relay = SteppedRelay::Get();
    relay.Open();
    std::size_t at = 0;
    while (at < size && relay.RelayExists()) {
        const Action action = static_cast<Action>(data[at++] % kActions);
        if (action == kBotSends || action == kGameSends) {
            const std::size_t count =
                at < size ? std::min<std::size_t>(data[at], size - at - 1) : 0;
            const std::string bytes(reinterpret_cast<const char*>(data) + at + 1, count);
            at += count + 1;
            LoopbackPeer& from = action == kBotSends ? relay.bot : relay.game;
            if (from.IsOpen()) {
                from.SendAll(bytes, 100);
            }
        } else if (action == kClockMoves) {
            const uint32_t seconds = at < size ? data[at++] % 64u + 1u : 1u;
            relay.AdvanceSeconds(seconds);
        } else if (action == kBotDrops) {
            relay.bot.Close();
            relay.botReceived.clear();
        } else {
            relay.AcceptResume();
        }
        for (int i = 0; i < kStepsPerAction; ++i) {
            relay.Step();
        }
        Require(WholePackets(relay.gameReceived, false),
                "the game receives whole game packets only");
        Require(WholePackets(relay.botReceived, true), "the host bot receives whole packets only");
    }
    if (relay.RelayExists()) {
        relay.Close();
    } else {
        relay.game.Reset();
        relay.bot.Reset();
    }
    return 0;
}
