// A proxy host driven from the test thread with a fake clock, a game on one
// side and a scripted host bot on the other, all on real loopback sockets.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/CProxyHost.h"
#include "platform/Clock.h"
#include "sim-common/GameMessages.h"
#include "sim-common/ReconnectMessages.h"
#include "support/FakeClock.h"
#include "support/LoopbackPeer.h"
#include "support/TempDirectory.h"
#include "util/ByteArray.h"

// A peer that speaks framed packets.
class PacketPeer {
public:
    PacketPeer() = default;
    explicit PacketPeer(LoopbackPeer peer) : peer(std::move(peer)) {}

    bool IsOpen() const { return peer.IsOpen(); }
    void Send(const ByteArray& packet);
    void SendRaw(const std::string& bytes);
    // Reads what has arrived (without waiting) and cuts whole packets.
    void Collect();
    // Packets cut so far and not yet taken.
    std::vector<ByteArray>& Pending() { return pending; }
    bool Closed() const { return closed; }
    LoopbackPeer& Socket() { return peer; }

private:
    LoopbackPeer peer;
    std::string buffer;
    std::vector<ByteArray> pending;
    bool closed = false;
};

// How long a wait for one event (a packet, a log line, a closed socket) may
// take before the test fails: each wait is for the next step only, so on a
// loaded machine it is the time nothing moves, not the length of the test.
constexpr uint32_t kEventWaitMs = 10000;

class RelayHarness {
public:
    explicit RelayHarness(AlertServices* alerts = AlertServices::System());
    ~RelayHarness();

    // One host update with short waits, then every peer collects.
    void Step();
    // Steps until done() or the real-time deadline; returns done().
    template <typename Done>
    bool StepUntil(Done done, uint32_t timeoutMs = kEventWaitMs);

    // The game connects to the proxy and the relay reaches the host bot.
    void ConnectGame();
    // A second game connection, redirected as the first (to see it closed).
    LoopbackPeer ConnectExtraGame();
    // Walks a session to armed protection: join accepted, handshake answered
    // (resume port, player id 3, key, slot limit), game started, one slot.
    void ArmProtection(uint8_t emptySlotLimit = 3);

    // Advances the fake clock second by second, stepping after each. With
    // pingEvery set, the host bot sends a ping (W3GS id 0x01) that often, so
    // its link is not taken for silent.
    void AdvanceSeconds(uint32_t seconds, uint32_t pingEvery = 0);

    // Waits for the next packet from the proxy at the bot (or the game).
    ByteArray NextBotPacket(uint32_t timeoutMs = kEventWaitMs);
    ByteArray NextGamePacket(uint32_t timeoutMs = kEventWaitMs);
    // The resume connection: accepts it and returns its first packet.
    ByteArray AcceptResume(uint32_t timeoutMs = kEventWaitMs);

    // Drops every packet received so far on both sides.
    void DrainPackets();

    std::vector<std::string> LogMessages() const;
    bool LogHas(const std::string& message) const;
    // Chat texts among the given packets (and only those); a chat that does
    // not read shows as "(malformed chat)".
    static std::vector<std::string> ChatTexts(const std::vector<ByteArray>& packets);

    FakeClock clock;
    TempDirectory directory;
    LoopbackListener botListener;
    LoopbackListener resumeListener;
    std::unique_ptr<CProxyHost> host;
    PacketPeer game;
    PacketPeer bot;
    uint16_t listenPort = 0;
    uint32_t resumeKey = 0xA1B2C3D4u;
};

template <typename Done>
bool RelayHarness::StepUntil(Done done, uint32_t timeoutMs) {
    const uint32_t start = platform::MonotonicMilliseconds();
    while (!done()) {
        if (platform::MonotonicMilliseconds() - start >= timeoutMs) {
            return false;
        }
        Step();
    }
    return true;
}
