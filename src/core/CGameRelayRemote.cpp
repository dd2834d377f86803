// The host bot's side of the relay: its packets, the protection state they
// carry, acknowledgements and the replay after a resume.
#include "core/CGameRelay.h"

#include <algorithm>

#include "core/CAttentionAlert.h"
#include "core/CProxyHost.h"
#include "core/RelayCheck.h"
#include "core/RelayLimits.h"
#include "net/CTCPClient.h"
#include "protocol/CCommandPacket.h"
#include "protocol/CReconnectProto.h"
#include "protocol/MessageIds.h"
#include "protocol/PacketFramer.h"
#include "util/Clock.h"
#include "util/DebugPrint.h"
#include "util/Text.h"

using namespace relaylimits;

void CGameRelay::ExtractRemotePackets() {
    const FrameStatus status =
        CutPackets(*remoteSocket->GetReceiveBuffer(), true,
                   [this](uint8_t header, int32_t id, const ByteArray& bytes) {
                       remotePackets.push_back(new CCommandPacket(header, id, bytes));
                       // The host bot counts only game packets when it replays.
                       if (header == W3GS_HEADER) {
                           ++remotePacketCount;
                       }
                   });
    if (status == FrameStatus::kBadHeader) {
        Host()->Log("Received invalid packet from remote server (bad header constant)");
        finished = true;
    } else if (status == FrameStatus::kBadLength) {
        Host()->Log("Received invalid packet from remote server (bad length)");
        finished = true;
    }
}

void CGameRelay::ProcessRemotePackets() {
    while (!remotePackets.empty() && !internalError) {
        CCommandPacket* packet = remotePackets.front();
        remotePackets.pop_front();
        if (packet->GetHeaderConstant() == W3GS_HEADER) {
            HandleGamePacket(*packet);
            // After the handling, so whatever it queued reaches the game first.
            localSocket->QueueBytes(packet->PacketBytes());
        } else if (packet->GetHeaderConstant() == RECONNECT_HEADER) {
            HandleReconnectPacket(*packet);
        }
        delete packet;
    }
}

void CGameRelay::HandleGamePacket(const CCommandPacket& packet) {
    const ByteArray& bytes = packet.PacketBytes();
    switch (packet.GetMessageId()) {
        case W3GS_JOIN_ACCEPTED: {
            if (bytes.size() >= 6) {
                const uint32_t slotInfoLength = BytesToUInt16(bytes, false, 4);
                if (bytes.size() >= slotInfoLength + 7) {
                    localPlayerId = bytes[slotInfoLength + 6];
                }
            }
            Host()->Log("Join request accepted by remote server");
            remoteSocket->QueueBytes(Host()->reconnectProto->SEND_RECONNECT_HANDSHAKE(1));
            break;
        }
        case W3GS_GAME_STARTED:
            if (resumePort != 0) {
                Host()->Log("Game started, disconnect protection enabled");
            }
            if (!Host()->alert->IsGameWindowActive() && !alertReceived) {
                Host()->Log("Window is not active, playing sound");
                Host()->alert->StartAlertSound(CAttentionAlert::kGameStarted);
            }
            gameStarted = true;
            break;
        case W3GS_TIME_SLOT:
            TopUpEmptyTimeSlots();
            emptySlotsUsed = 0;
            timeSlotSeen = true;
            lastTimeSlotTime = GetTime();
            break;
        case W3GS_START_LAG: {
            if (bytes.size() < 5) {
                DebugPrint("Warning - unhandled start_lag (1)");
                break;
            }
            const std::size_t count = bytes[4];
            if (bytes.size() != 5 + 5 * count) {
                DebugPrint("Warning - unhandled start_lag (2)");
                break;
            }
            for (std::size_t i = 0; i < count; ++i) {
                const uint8_t playerId = bytes[5 + 5 * i];
                if (std::find(laggers.begin(), laggers.end(), playerId) != laggers.end()) {
                    DebugPrint("Warning - received start_lag on known lagger");
                } else {
                    laggers.push_back(playerId);
                }
            }
            break;
        }
        case W3GS_STOP_LAG: {
            if (bytes.size() != 9) {
                DebugPrint("Warning - unhandled stop_lag");
                break;
            }
            const uint8_t playerId = bytes[4];
            const auto removed = std::remove(laggers.begin(), laggers.end(), playerId);
            if (removed == laggers.end()) {
                DebugPrint("Warning - received stop_lag on unknown lagger");
            }
            laggers.erase(removed, laggers.end());
            break;
        }
        case W3GS_TIME_SLOT_EXTRA:
            TopUpEmptyTimeSlots();
            emptySlotsUsed = emptySlotLimit;
            break;
        default:
            break;
    }
}

void CGameRelay::HandleReconnectPacket(const CCommandPacket& packet) {
    // Messages of an unexpected size are ignored without a word.
    const ByteArray& bytes = packet.PacketBytes();
    switch (packet.GetMessageId()) {
        case RECONNECT_HANDSHAKE:
            if (bytes.size() != 12) {
                break;
            }
            resumePort = BytesToUInt16(bytes, false, 4);
            resumePlayerId = bytes[6];
            resumeKey = BytesToUInt32(bytes, false, 7);
            emptySlotLimit = bytes[11];
            Host()->Log("Handshake complete, disconnect protection ready (" +
                        ToString(static_cast<int32_t>((emptySlotLimit + 1) * kOutageTimerSeconds)) +
                        " second buffer)");
            break;
        case RECONNECT_RESUME:
            if (bytes.size() != 8) {
                break;
            }
            // After a broken invariant nothing of the resume may reach the
            // player: no replay, no line, no chat, no count.
            if (!TrimResendBuffer(BytesToUInt32(bytes, false, 4)) || !ReplayResendBuffer()) {
                break;
            }
            Host()->Log("Reconnected to the game");
            SendLocalChat("Reconnected to the game!");
            synchronized = true;
            linkState = LinkState::kRelaying;
            ++resumeCount;
            break;
        case RECONNECT_ACK:
            if (bytes.size() == 8) {
                TrimResendBuffer(BytesToUInt32(bytes, false, 4));
            }
            break;
        case RECONNECT_ALERT:
            alertReceived = true;
            if (!Host()->alert->IsGameWindowActive()) {
                Host()->Log("Window is not active, playing sound");
                Host()->alert->StartAlertSound(CAttentionAlert::kHostBotRequest);
            }
            break;
        case RECONNECT_REJECT: {
            if (bytes.size() != 8) {
                break;
            }
            const uint32_t reason = BytesToUInt32(bytes, false, 4);
            if (reason == 1) {
                Host()->Log("Rejected by remote server: invalid data");
            } else if (reason == 2) {
                Host()->Log("Rejected by remote server: player not found in any running games");
            }
            SendLocalChat("Reconnection rejected by server!");
            finished = true;
            break;
        }
        default:
            break;
    }
}

void CGameRelay::TopUpEmptyTimeSlots() {
    // The game gets exactly emptySlotLimit empty slots ahead of each real one:
    // those the outage timer fed it, and the rest now.
    for (int i = emptySlotsUsed; i < emptySlotLimit; ++i) {
        localSocket->QueueBytes(kEmptyTimeSlot);
    }
}

bool CGameRelay::TrimResendBuffer(uint32_t receivedCount) {
    // The game's packets are numbered 1, 2, 3... in the order taken; those up
    // to `dropped` have already left the buffer.
    if (!RELAY_CHECK(localPacketCount >= resendBuffer.size(),
                     "resend buffer holds more packets than the game sent")) {
        return false;
    }
    const uint32_t dropped = localPacketCount - static_cast<uint32_t>(resendBuffer.size());
    if (receivedCount <= dropped) {
        return true;
    }
    const std::size_t count = std::min<std::size_t>(receivedCount - dropped, resendBuffer.size());
    for (std::size_t i = 0; i < count; ++i) {
        delete resendBuffer.front();
        resendBuffer.pop_front();
    }
    return true;
}

bool CGameRelay::ReplayResendBuffer() {
    // Step 2 of this update has taken every packet the game sent so far out
    // of localPackets (into the resend buffer, held back while resuming), so
    // the whole buffer beyond the host bot's count is what it lacks.
    if (!RELAY_CHECK(localPackets.empty(), "game packets still waiting at a replay")) {
        return false;
    }
    for (const CCommandPacket* packet : resendBuffer) {
        remoteSocket->QueueBytes(packet->PacketBytes());
    }
    return true;
}
