// The reconnect protocol's messages (header 0x6F) as the proxy writes and
// reads them. Stateless. A reader returns the fields, or nothing when the
// packet is not of its kind's size: such messages are ignored.
#pragma once

#include <cstdint>
#include <optional>

#include "util/ByteArray.h"

// The host bot's answer to the handshake: where and as whom to resume, and
// how many empty time slots the game may be fed during an outage.
struct HandshakeAnswer {
    uint16_t resumePort;
    uint8_t playerId;
    uint32_t resumeKey;
    uint8_t emptySlotLimit;
};

class CReconnectProto {
public:
    // Reasons a RECONNECT_REJECT gives.
    static constexpr uint32_t kRejectInvalidData = 1;
    static constexpr uint32_t kRejectUnknownPlayer = 2;
    // The one value a handshake request carries.
    static constexpr uint32_t kHandshakeValue = 1;

    static ByteArray SEND_RECONNECT_HANDSHAKE(uint32_t value);
    static ByteArray SEND_RECONNECT_RESUME(uint8_t playerId, uint32_t resumeKey,
                                           uint32_t receivedCount);
    static ByteArray SEND_RECONNECT_ACK(uint32_t receivedCount);

    static std::optional<HandshakeAnswer> ReadHandshakeAnswer(const ByteArray& packet);
    // The host bot's count of the game's packets it has received, from the
    // resume answer and from an acknowledgement: they share one layout.
    static std::optional<uint32_t> ReadReceivedCount(const ByteArray& packet);
    static std::optional<uint32_t> ReadRejectReason(const ByteArray& packet);
};
