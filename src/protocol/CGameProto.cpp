/*
 * Builds and parses the game's packets. Builders start with a four-byte frame whose size is zero,
 * append the fields in little-endian order, and let WritePacketLength fill in the size at the end.
 * Readers check the packet's length before they take fields at fixed or computed offsets; the
 * header and id are not checked here, so the caller must pick the reader by id.
 */
#include "protocol/CGameProto.h"

#include "protocol/MessageIds.h"
#include "protocol/PacketLength.h"
#include "util/DebugPrint.h"

namespace {

// Header, id and size; the size is written last.
ByteArray Start(int id) {
    // Byte 0 is the header, byte 1 the id, and bytes 2 and 3 hold the place that WritePacketLength
    // fills.
    return ByteArray{W3GS_HEADER, static_cast<uint8_t>(id), 0, 0};
}

// Each lagging player: one id byte and a 32-bit lag time.
constexpr std::size_t kLagEntryBytes = 5;

}  // namespace

ByteArray CGameProto::SEND_W3GS_CHAT_FROM_HOST(uint8_t fromPlayerId, const ByteArray& toPlayerIds,
                                               uint8_t flag, const ByteArray& extraFlags,
                                               const std::string& message) {
    if (toPlayerIds.empty() || message.empty() || message.size() > kMaxChatBytes) {
        DebugPrint(
            std::string("[GAMEPROTO] invalid parameters passed to SEND_W3GS_CHAT_FROM_HOST"));
        return ByteArray();
    }
    // Layout: frame, recipient count, recipient ids, sender, flag, extra flags, text with a
    // closing zero. "hi" to two players without extra flags takes 4 + 1 + 2 + 1 + 1 + 3 = 12
    // bytes.
    ByteArray packet = Start(W3GS_CHAT_FROM_HOST);
    packet.push_back(static_cast<uint8_t>(toPlayerIds.size()));
    AppendBytes(packet, toPlayerIds);
    packet.push_back(fromPlayerId);
    packet.push_back(flag);
    AppendBytes(packet, extraFlags);
    AppendBytes(packet, message, true);
    WritePacketLength(packet);
    return packet;
}

ByteArray CGameProto::SEND_W3GS_LEAVE(uint32_t reason) {
    ByteArray packet = Start(W3GS_LEAVE);
    AppendBytes(packet, reason, false);
    WritePacketLength(packet);
    return packet;
}

ByteArray CGameProto::SEND_W3GS_TIME_SLOT(uint16_t interval) {
    ByteArray packet = Start(W3GS_TIME_SLOT);
    // Two bytes, unlike the 32-bit fields elsewhere: interval 100 gives F7 0C 06 00 64 00.
    AppendBytes(packet, UInt16ToBytes(interval, false));
    WritePacketLength(packet);
    return packet;
}

ByteArray CGameProto::SEND_W3GS_START_LAG(const ByteArray& playerIds, uint32_t lagTimeMs) {
    // The count is one byte, and the whole packet must fit its size field.
    if (playerIds.empty() || playerIds.size() > 255) {
        return ByteArray();
    }
    ByteArray packet = Start(W3GS_START_LAG);
    packet.push_back(static_cast<uint8_t>(playerIds.size()));
    // Each pass adds one entry of kLagEntryBytes. Two players make 4 + 1 + 2 * 5 = 15 bytes, and
    // the limit of 255 players makes 1280.
    for (uint8_t playerId : playerIds) {
        packet.push_back(playerId);
        AppendBytes(packet, lagTimeMs, false);
    }
    WritePacketLength(packet);
    return packet;
}

ByteArray CGameProto::SEND_W3GS_STOP_LAG(uint8_t playerId, uint32_t lagTimeMs) {
    ByteArray packet = Start(W3GS_STOP_LAG);
    packet.push_back(playerId);
    AppendBytes(packet, lagTimeMs, false);
    WritePacketLength(packet);
    return packet;
}

std::optional<JoinAccepted> CGameProto::ReadJoinAccepted(const ByteArray& packet) {
    // The slot table's size, then the table, then the player id.
    if (packet.size() < 6) {
        return std::nullopt;
    }
    // The size check above matters because BytesToUInt16 gives 0 for a short array, which would
    // pass for an empty table.
    const std::size_t slotTableBytes = BytesToUInt16(packet, false, 4);
    // The table begins at byte 6, so the id sits right behind it at slotTableBytes + 6. A table of
    // 10 bytes puts the id at 16 and needs at least 17 bytes.
    if (packet.size() < slotTableBytes + 7) {
        return std::nullopt;
    }
    return JoinAccepted{packet[slotTableBytes + 6]};
}

std::optional<StartLag> CGameProto::ReadStartLag(const ByteArray& packet) {
    if (packet.size() < 5) {
        DebugPrint("Warning - unhandled start_lag (1)");
        return std::nullopt;
    }
    const std::size_t count = packet[4];
    // The length must match the count exactly, so the loop below cannot read past the end. A count
    // of 0 in a 5-byte packet is accepted and gives an empty list.
    if (packet.size() != 5 + kLagEntryBytes * count) {
        DebugPrint("Warning - unhandled start_lag (2)");
        return std::nullopt;
    }
    StartLag lag;
    for (std::size_t i = 0; i < count; ++i) {
        // Takes the id at the front of each entry, at bytes 5, 10, 15 and so on, and skips the lag
        // time.
        lag.playerIds.push_back(packet[5 + kLagEntryBytes * i]);
    }
    return lag;
}

std::optional<StopLag> CGameProto::ReadStopLag(const ByteArray& packet) {
    // Without a count byte the single entry starts at byte 4; its lag time is not returned.
    if (packet.size() != 4 + kLagEntryBytes) {
        DebugPrint("Warning - unhandled stop_lag");
        return std::nullopt;
    }
    return StopLag{packet[4]};
}
