// The game's side of the relay: its packets, chat to the player, and the empty
// time slots that keep it waiting during an outage.
#include "core/CGameRelay.h"

#include "core/RelayLimits.h"
#include "net/CTCPClient.h"
#include "protocol/CGameProto.h"
#include "protocol/MessageIds.h"
#include "protocol/PacketFramer.h"

using namespace relaylimits;

namespace {

constexpr uint8_t kLobbyChatFlag = 16;
constexpr uint8_t kGameChatFlag = 32;

}  // namespace

void CGameRelay::ExtractLocalPackets() {
    const FrameStatus status =
        CutPackets(*localSocket->GetReceiveBuffer(), false,
                   [this](uint8_t header, int32_t id, ByteArray&& bytes) {
                       // The resend copy outlives the forwarded packet. A host
                       // bot that offers no reconnect never gets a replay.
                       if (!noReconnectOffered) {
                           resendBuffer.emplace_back(header, id, bytes);
                       }
                       localPackets.emplace_back(header, id, std::move(bytes));
                       ++localPacketCount;
                   });
    if (status == FrameStatus::kBadHeader) {
        Log("Received invalid packet from local player (bad header constant)");
        End(EndReason::kBadFrameFromGame);
    } else if (status == FrameStatus::kBadLength) {
        Log("Received invalid packet from local player (bad length)");
        End(EndReason::kBadFrameFromGame);
    }
}

void CGameRelay::SendLocalChat(std::string message) {
    if (localSocket == nullptr) {
        return;
    }
    ByteArray packet;
    if (gameStarted) {
        if (message.size() > kGameChatLimit) {
            message.resize(kGameChatLimit);
        }
        packet =
            CGameProto::SEND_W3GS_CHAT_FROM_HOST(localPlayerId, MakeBytes(localPlayerId),
                                                 kGameChatFlag, UInt32ToBytes(0, false), message);
    } else {
        if (message.size() > kLobbyChatLimit) {
            message.resize(kLobbyChatLimit);
        }
        packet = CGameProto::SEND_W3GS_CHAT_FROM_HOST(localPlayerId, MakeBytes(localPlayerId),
                                                      kLobbyChatFlag, ByteArray(), message);
    }
    localSocket->QueueBytes(packet);
}

void CGameRelay::InjectEmptyTimeSlot() {
    // The game sees every lag screen end, one empty time slot go by, and the
    // same lag screens start again.
    for (uint8_t lagger : laggers) {
        localSocket->QueueBytes(CGameProto::SEND_W3GS_STOP_LAG(lagger, kLagScreenMs));
    }
    localSocket->QueueBytes(emptyTimeSlot);
    if (!laggers.empty()) {
        localSocket->QueueBytes(CGameProto::SEND_W3GS_START_LAG(laggers, kLagScreenMs));
    }
}

void CGameRelay::ProcessLocalPackets() {
    while (!localPackets.empty()) {
        const CCommandPacket packet = std::move(localPackets.front());
        localPackets.pop_front();
        if (packet.GetHeaderConstant() == W3GS_HEADER && packet.GetMessageId() == W3GS_LEAVE) {
            leaveSent = true;
            localSocket->Disconnect();
        }
        // Outside a link the packet waits in the resend buffer, which the
        // resume answer replays.
        if (IsSynchronized()) {
            remoteSocket->QueueBytes(packet.PacketBytes());
        }
    }
}
