// Draws the player's attention while the game window is in the background:
// plays a wave file from the module's directory and blinks the three lock
// keys, on a thread of its own that nobody waits for.
#pragma once

#include <cstdint>

#include "core/AlertServices.h"

class CProxyHost;

class CAttentionAlert {
public:
    // Kind 1: the game has started. Kind 2: the host bot asks for attention.
    static constexpr int kGameStarted = 1;
    static constexpr int kHostBotRequest = 2;

    explicit CAttentionAlert(CProxyHost* host, AlertServices* services = AlertServices::System());

    bool IsGameWindowActive();
    // Starts the alert of the given kind and returns at once; other kinds
    // are ignored.
    void StartAlertSound(int kind);

private:
    struct Run;

    void SetLockKeyState(uint8_t virtualKey, bool on);
    void RunAlert(const std::string& directory, const char* file, int cycles, uint32_t onTime);
    static unsigned RunHornAlert(void* run);
    static unsigned RunSentryWardAlert(void* run);

    CProxyHost* host;
    AlertServices* services;
};
