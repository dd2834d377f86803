// Arbitrary bytes as the host bot's stream into a relay. Whatever they are,
// the game gets only well-framed game packets, among them every game packet
// of the stream in order; a bad frame or a rejection ends the relay, and
// nothing else does.
#include <cstddef>
#include <cstdint>

#include "support/SteppedRelay.h"

namespace {

// Whether `wanted` occurs in `packets` in order, other packets between.
bool InOrderWithin(const std::vector<ByteArray>& wanted, const std::vector<ByteArray>& packets) {
    std::size_t next = 0;
    for (const ByteArray& packet : packets) {
        if (next < wanted.size() && packet == wanted[next]) {
            ++next;
        }
    }
    return next == wanted.size();
}

bool IsReject(const ByteArray& packet) {
    return packet[0] == 0x6F && packet[1] == 100 && packet.size() == 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    SteppedRelay& relay = SteppedRelay::Get();
    relay.Open();
    const std::string stream(reinterpret_cast<const char*>(data), size);
    Require(relay.bot.SendAll(stream), "the host bot's bytes go out");

    // The game packets the game must see: all of them, or those up to a
    // rejection, after which the relay reads no further.
    const wire::Cut cut = wire::CutFrames(stream, true);
    std::vector<ByteArray> wanted;
    bool rejected = false;
    for (const ByteArray& packet : cut.packets) {
        if (IsReject(packet)) {
            rejected = true;
            break;
        }
        if (packet[0] == 0xF7) {
            wanted.push_back(packet);
        }
    }
    const bool mustEnd = cut.badFrame || rejected;
    const auto atGame = [&] { return wire::CutFrames(relay.gameReceived, false).packets; };
    relay.StepUntil(
        [&] { return mustEnd ? !relay.RelayExists() : InOrderWithin(wanted, atGame()); },
        static_cast<int>(size / 1024) + 50);

    const wire::Cut seen = wire::CutFrames(relay.gameReceived, false);
    std::size_t framedBytes = 0;
    for (const ByteArray& packet : seen.packets) {
        framedBytes += packet.size();
    }
    Require(!seen.badFrame && framedBytes == relay.gameReceived.size(),
            "the game gets only whole game packets");
    Require(InOrderWithin(wanted, seen.packets), "every game packet reaches the game, in order");
    Require(relay.RelayExists() != mustEnd, "only a bad frame or a rejection ends the relay");
    relay.Close();
    return 0;
}
