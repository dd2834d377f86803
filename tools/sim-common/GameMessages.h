// W3GS messages as the simulators write and read them. The proxy reads only
// a few fields and passes every other byte through unchanged, so where it
// does not look the layouts are the simulators' own: numbered time slots and
// actions carry a 32-bit sequence number that the other side checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim-common/ReferenceWire.h"
#include "util/ByteArray.h"

// The simulators' names for the ids, with the reference's values rather than
// the proxy's, so that a wrong id in the proxy shows in the fault suite.
constexpr uint8_t W3GS_HEADER = wire::kGameHeader;
constexpr int W3GS_JOIN_ACCEPTED = wire::kJoinAccepted;
constexpr int W3GS_GAME_STARTED = wire::kGameStarted;
constexpr int W3GS_TIME_SLOT = wire::kTimeSlot;
constexpr int W3GS_CHAT_FROM_HOST = wire::kChatFromHost;
constexpr int W3GS_START_LAG = wire::kStartLag;
constexpr int W3GS_STOP_LAG = wire::kStopLag;
constexpr int W3GS_REQJOIN = wire::kJoinRequest;
constexpr int W3GS_LEAVE = wire::kLeave;
constexpr int W3GS_OUTGOING_ACTION = wire::kOutgoingAction;
// The simulators' own message, sent by each side as its last numbered word:
// the highest sequence number it sent, so that the other side can count
// packets lost at the tail. The proxy passes ids it does not know through.
constexpr int W3GS_SESSION_END = 0x7E;

// The other player whom the host bot's lag screens show as lagging; the one
// after it when the local player has this id.
constexpr uint8_t kLaggingPlayerId = 7;
// LagTime written into lag messages, milliseconds.
constexpr uint32_t kLagTime = 60000;

// The frame (header, id, size) around a payload.
ByteArray FramePacket(uint8_t header, int id, const ByteArray& payload);

ByteArray BuildJoinRequest(const std::string& playerName);
// Slot table of a few bytes (so that the reader must skip it), then the
// player id, then the rest that a join acceptance carries.
ByteArray BuildJoinAccepted(uint8_t playerId);
ByteArray BuildGameStarted();
// Interval must not be 0: that is the proxy's empty time slot.
ByteArray BuildTimeSlot(uint16_t interval, uint32_t number);
ByteArray BuildAction(uint32_t number);
ByteArray BuildLeave(uint32_t reason);
ByteArray BuildSessionEnd(uint32_t lastNumber);
ByteArray BuildStartLag(const std::vector<uint8_t>& playerIds);
ByteArray BuildStopLag(uint8_t playerId);

// The proxy's empty time slot: F7 0C 06 00 00 00 exactly.
bool IsEmptyTimeSlot(const ByteArray& packet);
// A numbered time slot: non-zero interval and a sequence number.
bool ReadTimeSlotNumber(const ByteArray& packet, uint32_t* number);
// The one 32-bit field of an 8-byte message (action, session end, leave).
bool ReadWord(const ByteArray& packet, uint32_t* value);
bool ReadJoinAcceptedPlayerId(const ByteArray& packet, uint8_t* playerId);
// The text of a W3GS_CHAT_FROM_HOST; false when the packet is malformed.
bool ReadChatText(const ByteArray& packet, std::string* text);
