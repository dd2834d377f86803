#include "protocol/CGameProto.h"

#include "protocol/MessageIds.h"
#include "protocol/PacketLength.h"
#include "util/DebugPrint.h"

ByteArray CGameProto::SEND_W3GS_CHAT_FROM_HOST(uint8_t fromPlayerId, ByteArray toPlayerIds,
                                               uint8_t flag, ByteArray extraFlags,
                                               std::string message) {
    if (toPlayerIds.empty() || message.empty() || message.size() > 254) {
        DebugPrint(
            std::string("[GAMEPROTO] invalid parameters passed to SEND_W3GS_CHAT_FROM_HOST"));
        return ByteArray();
    }
    ByteArray packet{W3GS_HEADER, W3GS_CHAT_FROM_HOST, 0, 0};
    packet.push_back(static_cast<uint8_t>(toPlayerIds.size()));
    AppendBytes(packet, toPlayerIds);
    packet.push_back(fromPlayerId);
    packet.push_back(flag);
    AppendBytes(packet, extraFlags);
    AppendBytes(packet, message, true);
    SetLengthField(packet);
    return packet;
}

bool CGameProto::SetLengthField(ByteArray& packet) {
    return WritePacketLength(packet);
}
