// Arbitrary bytes as the game's stream into a relay whose protection is
// armed. The host bot gets exactly the game's packets, in order, until a bad
// frame ends the relay or the game's own leave message ends the connection;
// and after a break and a resume the packets the host bot says it lacks are
// replayed, byte for byte.
#include <cstddef>
#include <cstdint>

#include "support/SteppedRelay.h"
#include "util/ByteArray.h"

namespace {

std::vector<ByteArray> GamePacketsAtBot(const std::string& received) {
    std::vector<ByteArray> packets;
    for (ByteArray& packet : wire::CutFrames(received, true).packets) {
        if (packet[0] == 0xF7) {
            packets.push_back(std::move(packet));
        }
    }
    return packets;
}

bool IsLeave(const ByteArray& packet) {
    return packet[1] == 0x21;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    SteppedRelay& relay = SteppedRelay::Get();
    relay.Open();
    relay.ArmProtection();
    const std::string stream(reinterpret_cast<const char*>(data), size);
    Require(relay.game.SendAll(stream), "the game's bytes go out");

    const wire::Cut cut = wire::CutFrames(stream, false);
    std::size_t leave = cut.packets.size();
    for (std::size_t i = 0; i < cut.packets.size(); ++i) {
        if (IsLeave(cut.packets[i])) {
            leave = i;
            break;
        }
    }
    const bool left = leave < cut.packets.size();
    // After its leave message the game's connection is shut: what it sent
    // later is forwarded only if the relay had already read it.
    const std::size_t mustArrive = left ? leave + 1 : cut.packets.size();
    const bool mustEnd = cut.badFrame || left;
    relay.StepUntil(
        [&] {
            return GamePacketsAtBot(relay.botReceived).size() >= mustArrive &&
                   (!mustEnd || !relay.RelayExists());
        },
        static_cast<int>(size / 1024) + 50);

    const std::vector<ByteArray> atBot = GamePacketsAtBot(relay.botReceived);
    Require(atBot.size() >= mustArrive && atBot.size() <= cut.packets.size(),
            "the host bot gets the game's packets");
    Require(left || atBot.size() == cut.packets.size(), "no game packet is lost");
    for (std::size_t i = 0; i < atBot.size(); ++i) {
        Require(atBot[i] == cut.packets[i], "the game's packets arrive unchanged and in order");
    }
    Require(relay.RelayExists() != mustEnd, "only a bad frame or the game's leave ends the relay");

    if (!mustEnd && !cut.packets.empty()) {
        // The host bot drops the link, then says it has only the first half.
        const uint32_t total = static_cast<uint32_t>(cut.packets.size());
        const uint32_t claimed = total / 2;
        Require(relay.BreakAndAcceptResume(), "the relay reconnects to the resume port");
        Require(relay.StepUntil([&] { return relay.botReceived.size() >= 13; }),
                "the resume request arrives");
        // Player 7, key 04030201, and the three game packets the bot sent.
        const std::string request("\x6F\x16\x0D\x00\x07\x01\x02\x03\x04\x03\x00\x00\x00", 13);
        Require(relay.botReceived.compare(0, 13, request) == 0,
                "the resume request carries the key and the received count");
        relay.botReceived.erase(0, 13);
        Require(SendBytes(relay.bot,
                          wire::Frame(wire::kReconnectHeader, wire::kResume, wire::LE32(claimed))),
                "the host bot answers the resume");
        relay.StepUntil(
            [&] { return GamePacketsAtBot(relay.botReceived).size() >= total - claimed; });
        const std::vector<ByteArray> replayed = GamePacketsAtBot(relay.botReceived);
        Require(replayed.size() == total - claimed, "exactly the missing packets are replayed");
        for (std::size_t i = 0; i < replayed.size(); ++i) {
            Require(replayed[i] == cut.packets[claimed + i], "the replay is byte for byte");
        }
    }
    relay.Close();
    return 0;
}
