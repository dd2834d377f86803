// The host bot's side of the relay: its packets, the protection state they
// carry, acknowledgements and the replay after a resume.
#include "core/CGameRelay.h"

#include <algorithm>

#include "core/CAttentionAlert.h"
#include "core/RelayCheck.h"
#include "core/RelayLimits.h"
#include "net/CTCPClient.h"
#include "protocol/CGameProto.h"
#include "protocol/CReconnectProto.h"
#include "protocol/MessageIds.h"
#include "protocol/PacketFramer.h"
#include "util/AddressText.h"
#include "util/Clock.h"
#include "util/DebugPrint.h"
#include "util/Text.h"

using namespace relaylimits;

void CGameRelay::ExtractRemotePackets() {
    const FrameStatus status =
        CutPackets(*remoteSocket->GetReceiveBuffer(), true,
                   [this](uint8_t header, int32_t id, ByteArray&& bytes) {
                       remotePackets.emplace_back(header, id, std::move(bytes));
                       // The host bot counts only game packets when it replays.
                       if (header == W3GS_HEADER) {
                           ++remotePacketCount;
                       }
                   });
    if (status == FrameStatus::kBadHeader) {
        Log("Received invalid packet from remote server (bad header constant)");
        End(EndReason::kBadFrameFromHostBot);
    } else if (status == FrameStatus::kBadLength) {
        Log("Received invalid packet from remote server (bad length)");
        End(EndReason::kBadFrameFromHostBot);
    }
}

void CGameRelay::ProcessRemotePackets() {
    while (!remotePackets.empty() && endReason != EndReason::kInternalError) {
        const CCommandPacket packet = std::move(remotePackets.front());
        remotePackets.pop_front();
        if (packet.GetHeaderConstant() == W3GS_HEADER) {
            HandleGamePacket(packet);
            // After the handling, so whatever it queued reaches the game first.
            localSocket->QueueBytes(packet.PacketBytes());
        } else if (packet.GetHeaderConstant() == RECONNECT_HEADER) {
            HandleReconnectPacket(packet);
        }
    }
}

void CGameRelay::HandleGamePacket(const CCommandPacket& packet) {
    const ByteArray& bytes = packet.PacketBytes();
    switch (packet.GetMessageId()) {
        case W3GS_JOIN_ACCEPTED:
            if (const auto accepted = CGameProto::ReadJoinAccepted(bytes)) {
                localPlayerId = accepted->playerId;
            }
            if (!joinAccepted) {
                joinAccepted = true;
                joinAcceptedTicks = GetTicks();
            }
            Log("Join request accepted by remote server");
            remoteSocket->QueueBytes(
                CReconnectProto::SEND_RECONNECT_HANDSHAKE(CReconnectProto::kHandshakeValue));
            break;
        case W3GS_GAME_STARTED:
            if (resumePort != 0) {
                Log("Game started, disconnect protection enabled");
            }
            if (!context.alert.IsGameWindowActive() && !alertReceived &&
                context.alert.StartAlertSound(CAttentionAlert::kGameStarted)) {
                Log("Window is not active, playing sound");
            }
            gameStarted = true;
            break;
        case W3GS_TIME_SLOT:
            TopUpEmptyTimeSlots();
            emptySlotsUsed = 0;
            timeSlotSeen = true;
            lastTimeSlotTime = GetTime();
            UpdateArming();
            break;
        case W3GS_START_LAG:
            if (const auto lag = CGameProto::ReadStartLag(bytes)) {
                for (uint8_t playerId : lag->playerIds) {
                    if (std::find(laggers.begin(), laggers.end(), playerId) != laggers.end()) {
                        DebugPrint("Warning - received start_lag on known lagger");
                    } else {
                        laggers.push_back(playerId);
                    }
                }
            }
            break;
        case W3GS_STOP_LAG:
            if (const auto lag = CGameProto::ReadStopLag(bytes)) {
                const auto removed = std::remove(laggers.begin(), laggers.end(), lag->playerId);
                if (removed == laggers.end()) {
                    DebugPrint("Warning - received stop_lag on unknown lagger");
                }
                laggers.erase(removed, laggers.end());
            }
            break;
        case W3GS_TIME_SLOT_EXTRA:
            TopUpEmptyTimeSlots();
            emptySlotsUsed = emptySlotLimit;
            break;
        default:
            break;
    }
}

void CGameRelay::HandleReconnectPacket(const CCommandPacket& packet) {
    // Messages of an unexpected size are ignored without a word; those the
    // state does not take get a debug line now and then.
    const ByteArray& bytes = packet.PacketBytes();
    switch (packet.GetMessageId()) {
        case RECONNECT_HANDSHAKE:
            if (const auto answer = CReconnectProto::ReadHandshakeAnswer(bytes)) {
                // The first answer is the host bot's word for the whole game:
                // a later one could change the key that a resume must carry,
                // or arm a game whose packets are no longer kept.
                if (!Takes(HostBotMessage::kHandshakeAnswer) || handshakeAnswered ||
                    noReconnectOffered) {
                    NoteIgnored("handshake answer");
                    break;
                }
                handshakeAnswered = true;
                resumePort = answer->resumePort;
                resumePlayerId = answer->playerId;
                resumeKey = answer->resumeKey;
                emptySlotLimit = answer->emptySlotLimit;
                Log("Handshake complete, disconnect protection ready (" +
                    ToString(static_cast<int32_t>((emptySlotLimit + 1) * kOutageTimerSeconds)) +
                    " second buffer)");
                UpdateArming();
            }
            break;
        case RECONNECT_RESUME:
            if (const auto receivedCount = CReconnectProto::ReadReceivedCount(bytes)) {
                if (!Takes(HostBotMessage::kResumeAnswer)) {
                    NoteIgnored("resume answer");
                    break;
                }
                HandleResumeAnswer(*receivedCount);
            }
            break;
        case RECONNECT_ACK:
            if (const auto receivedCount = CReconnectProto::ReadReceivedCount(bytes)) {
                if (!Takes(HostBotMessage::kAcknowledgement)) {
                    NoteIgnored("acknowledgement");
                    break;
                }
                // A count beyond every packet the game sent is no receipt:
                // trimming on it would drop packets the host bot may lack.
                if (*receivedCount > localPacketCount) {
                    NoteIgnored("acknowledgement beyond the packets sent");
                    break;
                }
                TrimResendBuffer(*receivedCount);
            }
            break;
        case RECONNECT_ALERT:
            if (!Takes(HostBotMessage::kAlert)) {
                NoteIgnored("alert");
                break;
            }
            alertReceived = true;
            if (!context.alert.IsGameWindowActive() &&
                context.alert.StartAlertSound(CAttentionAlert::kHostBotRequest)) {
                Log("Window is not active, playing sound");
            }
            break;
        case RECONNECT_REJECT:
            if (const auto reason = CReconnectProto::ReadRejectReason(bytes)) {
                if (!Takes(HostBotMessage::kReject)) {
                    NoteIgnored("reject");
                    break;
                }
                HandleReject(*reason);
            }
            break;
        default:
            break;
    }
}

void CGameRelay::NoteIgnored(const char* what) {
    // A host bot that repeats itself gets one line per interval, not a
    // line per message.
    const uint32_t now = GetTicks();
    if (ignoredNoted && now - ignoredNoteTicks < kIgnoredNoteIntervalMs) {
        return;
    }
    ignoredNoted = true;
    ignoredNoteTicks = now;
    DebugPrint(std::string("Ignored a ") + what + " from remote server");
}

void CGameRelay::ConcludeNoReconnectWhenDue() {
    if (!joinAccepted || handshakeAnswered || noReconnectOffered ||
        GetTicks() - joinAcceptedTicks < kHandshakeAnswerWaitMs) {
        return;
    }
    // Without a resume port the resend buffer can never be replayed: keeping
    // it would only grow with every packet of the game.
    noReconnectOffered = true;
    resendBuffer.clear();
    Log("Game to host bot " + AddressToText(hostBot.address) + ":" +
        ToString(platform::NetworkToHost16(hostBot.port)) +
        " not protected: the host bot offers no reconnect");
}

void CGameRelay::HandleResumeAnswer(uint32_t receivedCount) {
    // After a broken invariant nothing of the resume may reach the player: no
    // replay, no line, no chat, no count.
    if (!TrimResendBuffer(receivedCount) || !ReplayResendBuffer()) {
        return;
    }
    Log("Reconnected to the game");
    summary.OnResumed(GetTicks(), static_cast<uint32_t>(resendBuffer.size()));
    SendLocalChat("Reconnected to the game!");
    EnterState(LinkedState());
    ++resumeCount;
}

void CGameRelay::HandleReject(uint32_t reason) {
    if (reason == CReconnectProto::kRejectInvalidData) {
        Log("Rejected by remote server: invalid data");
    } else if (reason == CReconnectProto::kRejectUnknownPlayer) {
        Log("Rejected by remote server: player not found in any running games");
    }
    SendLocalChat("Reconnection rejected by server!");
    End(EndReason::kRejected);
}

void CGameRelay::TopUpEmptyTimeSlots() {
    // The game gets exactly emptySlotLimit empty slots ahead of each real one:
    // those the outage timer fed it, and the rest now.
    for (int i = emptySlotsUsed; i < emptySlotLimit; ++i) {
        localSocket->QueueBytes(emptyTimeSlot);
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
    resendBuffer.erase(resendBuffer.begin(),
                       resendBuffer.begin() + static_cast<std::ptrdiff_t>(count));
    return true;
}

bool CGameRelay::ReplayResendBuffer() {
    // Step 2 of this update has taken every packet the game sent so far out
    // of localPackets (into the resend buffer, held back while resuming), so
    // the whole buffer beyond the host bot's count is what it lacks.
    if (!RELAY_CHECK(localPackets.empty(), "game packets still waiting at a replay")) {
        return false;
    }
    for (const CCommandPacket& packet : resendBuffer) {
        remoteSocket->QueueBytes(packet.PacketBytes());
    }
    return true;
}
