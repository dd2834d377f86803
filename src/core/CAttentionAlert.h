// Draws the player's attention while the game window is in the background:
// plays a wave file from the module's directory and blinks the three lock
// keys, on a thread of its own that nobody waits for.
#pragma once

#include <cstdint>
#include <string>

#include "core/AlertServices.h"

class CAttentionAlert {
public:
    // Kind 1: the game has started. Kind 2: the host bot asks for attention.
    static constexpr int kGameStarted = 1;
    static constexpr int kHostBotRequest = 2;

    // The wave files are in directory, which ends in a path separator.
    explicit CAttentionAlert(std::string directory,
                             AlertServices* services = AlertServices::System());

    bool IsGameWindowActive();
    // Starts the alert of the given kind and returns at once; other kinds
    // are ignored.
    void StartAlertSound(int kind);

private:
    struct Run;

    // The alert threads use only what their Run holds, so the alert object
    // may go before they end.
    static void SetLockKeyState(AlertServices* services, uint8_t virtualKey, bool on);
    static void RunAlert(const Run& run, const char* file, int cycles, uint32_t onTime);
    static unsigned RunHornAlert(void* run);
    static unsigned RunSentryWardAlert(void* run);

    std::string directory;
    AlertServices* services;
};
