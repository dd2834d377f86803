// Draws the player's attention while the game window is in the background:
// plays a wave file from the module's directory and blinks the three lock
// keys, on a thread of its own that nobody waits for. One alert of each kind
// runs at a time: a host bot that floods requests gets one thread, not a
// thread per request.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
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
    // Starts the alert of the given kind and returns at once; true when it
    // started. False for other kinds, while an alert of the same kind still
    // runs, and when no thread could be started.
    bool StartAlertSound(int kind);

private:
    struct Run;
    // Set while an alert of one kind runs; shared with its thread, which
    // clears it at its end even after the alert object is gone.
    using RunningFlag = std::shared_ptr<std::atomic<bool>>;

    // The alert threads use only what their Run holds, so the alert object
    // may go before they end.
    static void SetLockKeyState(AlertServices* services, uint8_t virtualKey, bool on);
    static void RunAlert(const Run& run, const char* file, int cycles, uint32_t onTime);
    static unsigned RunHornAlert(void* run);
    static unsigned RunSentryWardAlert(void* run);

    std::string directory;
    AlertServices* services;
    RunningFlag hornRunning;
    RunningFlag sentryWardRunning;
};
