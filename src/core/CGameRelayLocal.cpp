// The game's side of the relay: its packets, chat to the player, and the empty
// time slots that keep it waiting during an outage.
#include "core/CGameRelay.h"

#include "core/CProxyHost.h"
#include "core/RelayLimits.h"
#include "net/CTCPClient.h"
#include "protocol/CCommandPacket.h"
#include "protocol/CGameProto.h"
#include "protocol/MessageIds.h"
#include "protocol/PacketFramer.h"

using namespace relaylimits;

namespace {

constexpr uint8_t kLobbyChatFlag = 16;
constexpr uint8_t kGameChatFlag = 32;

}  // namespace

const ByteArray CGameRelay::kEmptyTimeSlot{0xF7, 0x0C, 0x06, 0x00, 0x00, 0x00};

void CGameRelay::ExtractLocalPackets() {
    const FrameStatus status =
        CutPackets(*localSocket->GetReceiveBuffer(), false,
                   [this](uint8_t header, int32_t id, const ByteArray& bytes) {
                       // Two separate packets: the resend copy outlives the forwarded one.
                       localPackets.push_back(new CCommandPacket(header, id, bytes));
                       resendBuffer.push_back(new CCommandPacket(header, id, bytes));
                       ++localPacketCount;
                   });
    if (status == FrameStatus::kBadHeader) {
        Host()->Log("Received invalid packet from local player (bad header constant)");
        finished = true;
    } else if (status == FrameStatus::kBadLength) {
        Host()->Log("Received invalid packet from local player (bad length)");
        finished = true;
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
        packet = Host()->gameProto->SEND_W3GS_CHAT_FROM_HOST(
            localPlayerId, MakeBytes(localPlayerId), kGameChatFlag, UInt32ToBytes(0, false),
            message);
    } else {
        if (message.size() > kLobbyChatLimit) {
            message.resize(kLobbyChatLimit);
        }
        packet = Host()->gameProto->SEND_W3GS_CHAT_FROM_HOST(
            localPlayerId, MakeBytes(localPlayerId), kLobbyChatFlag, ByteArray(), message);
    }
    localSocket->QueueBytes(packet);
}

void CGameRelay::InjectEmptyTimeSlot() {
    // The game sees every lag screen end, one empty time slot go by, and the
    // same lag screens start again.
    for (uint8_t lagger : laggers) {
        ByteArray stopLag{0xF7, W3GS_STOP_LAG, 0x09, 0x00, lagger};
        AppendBytes(stopLag, kLagScreenMs, false);
        localSocket->QueueBytes(stopLag);
    }
    localSocket->QueueBytes(kEmptyTimeSlot);
    if (!laggers.empty()) {
        ByteArray startLag{0xF7, W3GS_START_LAG, 0x00, 0x00, static_cast<uint8_t>(laggers.size())};
        for (uint8_t lagger : laggers) {
            startLag.push_back(lagger);
            AppendBytes(startLag, kLagScreenMs, false);
        }
        const ByteArray length = UInt16ToBytes(static_cast<uint16_t>(startLag.size()), false);
        startLag[2] = length[0];
        startLag[3] = length[1];
        localSocket->QueueBytes(startLag);
    }
}

void CGameRelay::ProcessLocalPackets() {
    while (!localPackets.empty()) {
        CCommandPacket* packet = localPackets.front();
        localPackets.pop_front();
        if (packet->GetHeaderConstant() == W3GS_HEADER && packet->GetMessageId() == W3GS_LEAVE) {
            leaveSent = true;
            localSocket->Disconnect();
        }
        // While a resume is pending the packet waits in the resend buffer,
        // which the resume answer replays.
        if (remoteSocket != nullptr && synchronized) {
            remoteSocket->QueueBytes(packet->PacketBytes());
        }
        delete packet;
    }
}
