// The game's messages (header 0xF7) as the proxy writes and reads them.
// Stateless. A builder returns the whole packet, or an empty array when it
// refuses its arguments; a reader returns the fields it looks at, or nothing
// when the packet does not have the layout of its kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "util/ByteArray.h"

struct JoinAccepted {
    uint8_t playerId;
};

struct StartLag {
    // The lagging players, in the order the message names them.
    ByteArray playerIds;
};

struct StopLag {
    uint8_t playerId;
};

class CGameProto {
public:
    // The longest text a W3GS_CHAT_FROM_HOST carries, in bytes.
    static constexpr std::size_t kMaxChatBytes = 254;

    // Chat to the players in toPlayerIds; refused when there are none or the
    // message is empty or longer than kMaxChatBytes.
    static ByteArray SEND_W3GS_CHAT_FROM_HOST(uint8_t fromPlayerId, const ByteArray& toPlayerIds,
                                              uint8_t flag, const ByteArray& extraFlags,
                                              const std::string& message);
    static ByteArray SEND_W3GS_LEAVE(uint32_t reason);
    // A time slot without actions: with interval 0 the game waits without
    // moving game time forward.
    static ByteArray SEND_W3GS_TIME_SLOT(uint16_t interval);
    // Lag screens for the players in playerIds, each with the same lag time;
    // refused for no players or more than a packet holds.
    static ByteArray SEND_W3GS_START_LAG(const ByteArray& playerIds, uint32_t lagTimeMs);
    static ByteArray SEND_W3GS_STOP_LAG(uint8_t playerId, uint32_t lagTimeMs);

    // The local player's id, which follows the slot table.
    static std::optional<JoinAccepted> ReadJoinAccepted(const ByteArray& packet);
    static std::optional<StartLag> ReadStartLag(const ByteArray& packet);
    static std::optional<StopLag> ReadStopLag(const ByteArray& packet);
};
