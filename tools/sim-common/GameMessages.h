// W3GS messages as the test peers and the simulators write and read them.
// The proxy reads only a few fields and passes every other byte through
// unchanged, so where it does not look the layouts are the peers' own:
// numbered time slots and actions carry a 32-bit sequence number that the
// other side checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim-common/ReferenceWire.h"
#include "util/ByteArray.h"

namespace wire {

// The other player whom the host bot's lag screens show as lagging; the one
// after it when the local player has this id.
constexpr uint8_t kLaggingPlayerId = 7;
// LagTime written into the simulators' lag messages, milliseconds.
constexpr uint32_t kLagTime = 60000;

// The chat flags: a lobby line, and an in-game line with 4 more flag bytes.
constexpr uint8_t kChatFlagLobby = 16;
constexpr uint8_t kChatFlagInGame = 32;

// The proxy's empty time slot.
extern const ByteArray kEmptyTimeSlot;

ByteArray BuildJoinRequest(const std::string& playerName);
// The simulators' acceptance: a slot table of a few bytes (so that the
// reader must skip it), the player id, then a zero address.
ByteArray BuildJoinAccepted(uint8_t playerId);
// slotInfoLength filler bytes for the slot table, the player id, then a
// short address (family, port 6112, 127.0.0.1).
ByteArray BuildJoinAccepted(uint8_t playerId, uint16_t slotInfoLength);
ByteArray BuildGameStarted();
ByteArray BuildPing();
// Interval must not be 0: that is the proxy's empty time slot.
ByteArray BuildTimeSlot(uint16_t interval, uint32_t number);
// A time slot of another id, which the proxy passes through uncounted.
ByteArray BuildTimeSlotExtra();
ByteArray BuildAction(uint32_t number);
ByteArray BuildLeave(uint32_t reason);
ByteArray BuildSessionEnd(uint32_t lastNumber);
ByteArray BuildStartLag(const std::vector<uint8_t>& playerIds, uint32_t lagTime = kLagTime);
ByteArray BuildStopLag(uint8_t playerId, uint32_t lagTime = kLagTime);
// The host's chat line from fromPlayerId to the recipients; extraFlags
// follow the flag (4 bytes with kChatFlagInGame).
ByteArray BuildChatFromHost(uint8_t fromPlayerId, const ByteArray& recipients, uint8_t flag,
                            const ByteArray& extraFlags, const std::string& text);

bool IsEmptyTimeSlot(const ByteArray& packet);
// A numbered time slot: non-zero interval and a sequence number.
bool ReadTimeSlotNumber(const ByteArray& packet, uint32_t* number);
// The one 32-bit field of an 8-byte message (action, session end, leave).
bool ReadWord(const ByteArray& packet, uint32_t* value);
// The number in the last four bytes, where numbered packets carry it; 0 when
// the packet is shorter.
uint32_t ReadTrailingNumber(const ByteArray& packet);
bool ReadJoinAcceptedPlayerId(const ByteArray& packet, uint8_t* playerId);
// The text of a chat from the host; false when the packet is malformed.
bool ReadChatText(const ByteArray& packet, std::string* text);

}  // namespace wire
