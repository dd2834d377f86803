// The host bot's copy of every W3GS packet it sent to the player, numbered
// 1, 2, 3, ... as the proxy counts them on arrival, kept until the proxy
// acknowledges it so that a resume can replay what the proxy lacks.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "util/ByteArray.h"

class CSentPacketStore {
public:
    // Keeps the packet and returns its number.
    uint32_t Add(const ByteArray& packet);
    // Drops every packet numbered up to count. An old or repeated count
    // changes nothing; one above the newest drops everything.
    void Acknowledge(uint32_t count);
    // A resume from count can be served: the packets after it are all still
    // here (count not below what was already dropped) and count is no more
    // than was ever sent.
    bool CanReplayFrom(uint32_t count) const;
    // The packets numbered above count, oldest first; call CanReplayFrom first.
    std::vector<ByteArray> PacketsAfter(uint32_t count) const;

    uint32_t SentCount() const { return dropped + static_cast<uint32_t>(kept.size()); }
    uint32_t DroppedCount() const { return dropped; }
    std::size_t KeptCount() const { return kept.size(); }

private:
    std::deque<ByteArray> kept;
    // Packets dropped from the front: the number of the first kept one is dropped + 1.
    uint32_t dropped = 0;
};
