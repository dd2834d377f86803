// The host bot simulator's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostbot-sim/CFaultSchedule.h"

struct HostBotOptions {
    std::string address = "127.0.0.2";
    uint16_t port = 40000;
    // 0: any free port on the same address.
    uint16_t resumePort = 0;
    uint8_t playerId = 2;
    uint8_t emptySlotLimit = 2;
    uint32_t intervalMs = 100;
    uint32_t lobbyMs = 1000;
    uint32_t ackPeriodMs = 10000;
    // Game time: the session ends after this many milliseconds' worth of
    // time slots. 0: it ends when the player leaves.
    uint32_t durationMs = 60000;
    // After a break, how long a resume may take before the session fails.
    uint32_t resumeWaitMs = 300000;
    // How long to wait for the player's join; 0: for ever.
    uint32_t joinWaitMs = 60000;
    // The game goes on while the player is away (its packets are replayed on
    // the resume) rather than wait for the player.
    bool playWhileAway = true;
    // Off: the handshake request goes unanswered, as from a host bot that
    // offers no reconnect.
    bool offerReconnect = true;
    std::vector<Fault> faults;
    uint32_t randomFaults = 0;
    bool seedGiven = false;
    uint32_t seed = 0;
};

// False with a one-line reason for a command line that cannot be used.
bool ParseHostBotOptions(const std::vector<std::string>& arguments, HostBotOptions* options,
                         std::string* error);

std::string HostBotUsage();
