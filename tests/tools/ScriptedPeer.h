// A test's end of a simulator connection that speaks in whole packets:
// the scripted host bot in front of game-sim, or the proxy's side in front
// of hostbot-sim.
#pragma once

#include <cstdint>
#include <string>

#include "support/LoopbackPeer.h"
#include "util/ByteArray.h"

// How a connection ended, as its reader saw it.
enum class PeerEnd { kClosed, kReset, kStillOpen };

// How long one read or connect may wait: the time nothing arrives, which on
// a loaded machine (or under wine) can be seconds for a step that takes
// milliseconds otherwise.
constexpr uint32_t kPeerWaitMs = 10000;

class ScriptedPeer {
public:
    ScriptedPeer() = default;
    explicit ScriptedPeer(LoopbackPeer connected) : peer(std::move(connected)) {}

    bool ConnectTo(uint16_t port, uint32_t timeoutMs = kPeerWaitMs);
    bool Send(const ByteArray& packet);
    // One whole packet, or false when none came within timeoutMs.
    bool Read(ByteArray* packet, uint32_t timeoutMs = kPeerWaitMs);
    // Reads until a packet with this header and id; the ones before it are
    // passed over (W3GS ones are still counted).
    bool ReadUntil(uint8_t header, int id, ByteArray* packet, uint32_t timeoutMs = kPeerWaitMs);
    // Reads and throws away until the connection ends. A cleanly closed
    // connection is sent one probe byte to tell it from a reset one.
    PeerEnd AwaitEnd(uint32_t timeoutMs = kPeerWaitMs);

    // W3GS packets read so far: the proxy's received count.
    uint32_t W3gsRead() const { return w3gsRead; }
    LoopbackPeer& Socket() { return peer; }

private:
    LoopbackPeer peer;
    uint32_t w3gsRead = 0;
};
