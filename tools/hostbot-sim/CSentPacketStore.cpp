/*
 * Keeps unacknowledged packets in a queue whose front moves as counts come in, so acknowledging
 * and replaying both work from the offset count - dropped.
 */
#include "hostbot-sim/CSentPacketStore.h"

#include <algorithm>

uint32_t CSentPacketStore::Add(const ByteArray& packet) {
    kept.push_back(packet);
    return SentCount();
}

void CSentPacketStore::Acknowledge(uint32_t count) {
    if (count <= dropped) {
        return;
    }
    // With dropped 3 and packets 4 to 6 kept, count 5 removes two; count 9 is capped at three,
    // leaving dropped at 6.
    const std::size_t drop = std::min<std::size_t>(count - dropped, kept.size());
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(drop));
    dropped += static_cast<uint32_t>(drop);
}

bool CSentPacketStore::CanReplayFrom(uint32_t count) const {
    return count >= dropped && count <= SentCount();
}

std::vector<ByteArray> CSentPacketStore::PacketsAfter(uint32_t count) const {
    std::vector<ByteArray> packets;
    if (!CanReplayFrom(count)) {
        return packets;
    }
    // With dropped 3 and packets 4 to 6 kept, count 5 skips two and returns packet 6.
    packets.assign(kept.begin() + static_cast<std::ptrdiff_t>(count - dropped), kept.end());
    return packets;
}
