// The host bot's opening that arms the proxy's protection of a session: the
// join acceptance, the answer to the proxy's handshake, the game start and
// the first time slot. The relay tests, the stepped relay of the fuzz
// targets and the benchmarks all start a protected game with it.
#pragma once

#include <cstdint>
#include <vector>

#include "util/ByteArray.h"

namespace wire {

// The id the acceptance gives the joining player, and the one the handshake
// answer names for resumes.
constexpr uint8_t kArmingJoinPlayerId = 3;
constexpr uint8_t kArmingResumePlayerId = 7;

struct ArmingOpening {
    uint16_t resumePort = 0;
    uint32_t resumeKey = 0;
    uint8_t emptySlotLimit = 3;
    // Off for a host bot that offers no resume: the handshake goes unanswered.
    bool answerHandshake = true;
    ByteArray firstTimeSlot;
};

// The packets in the order they go. The proxy sends its handshake request on
// the acceptance, so a peer that checks that request sends the first packet
// on its own.
std::vector<ByteArray> BuildArmingOpening(const ArmingOpening& opening);
// The same packets back to back, for one send.
ByteArray JoinPackets(const std::vector<ByteArray>& packets);

}  // namespace wire
