/*
 * Builds the opening of a protected game as a list of separate packets, and can join them into one
 * block of bytes that keeps their order and adds nothing between them.
 */
#include "sim-common/ArmingOpening.h"

#include "sim-common/GameMessages.h"
#include "sim-common/ReconnectMessages.h"

namespace wire {

std::vector<ByteArray> BuildArmingOpening(const ArmingOpening& opening) {
    std::vector<ByteArray> packets{BuildJoinAccepted(kArmingJoinPlayerId, 2)};
    // With the answer the list has four packets, without it three, so the game start has no fixed
    // index.
    if (opening.answerHandshake) {
        packets.push_back(BuildHandshakeAnswer(opening.resumePort, kArmingResumePlayerId,
                                               opening.resumeKey, opening.emptySlotLimit));
    }
    packets.push_back(BuildGameStarted());
    packets.push_back(opening.firstTimeSlot);
    return packets;
}

ByteArray JoinPackets(const std::vector<ByteArray>& packets) {
    ByteArray bytes;
    for (const ByteArray& packet : packets) {
        AppendBytes(bytes, packet);
    }
    return bytes;
}

}  // namespace wire
