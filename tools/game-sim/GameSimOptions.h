// The game simulator's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GameSimOptions {
    std::string address = "127.0.0.2";
    uint16_t port = 40000;
    uint32_t intervalMs = 100;
    // Game time after the join before the game leaves on its own; 0: it
    // stays until the host bot ends the session.
    uint32_t durationMs = 0;
    uint32_t connectWaitMs = 10000;
    // Time in the menus before joining: a module loaded into this process
    // needs a moment to start its proxy before it can protect the connect.
    uint32_t startDelayMs = 0;
    // Nothing at all from the host bot for this long fails the session.
    uint32_t giveUpMs = 300000;
    // After the leave, how long to wait for the host bot to close.
    uint32_t leaveWaitMs = 5000;
    std::string playerName = "sim";
};

// False with a one-line reason for a command line that cannot be used.
bool ParseGameSimOptions(const std::vector<std::string>& arguments, GameSimOptions* options,
                         std::string* error);

std::string GameSimUsage();
