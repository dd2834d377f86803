// The simulated world's window, sound and keys for the relay's attention
// alerts: the game window in front or behind another, as the plan says; an
// alert thread runs to its end at once on the caller's thread (its waits take
// no time), and every sound and key event is counted, with the lock keys'
// states as a keyboard keeps them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/AlertServices.h"

class SimAlertServices : public AlertServices {
public:
    explicit SimAlertServices(bool gameInBackground) : background(gameInBackground) {}

    platform::WindowHandle ForegroundWindow() override;
    platform::WindowHandle FindWindowByTitle(const std::string& title) override;
    bool StartThread(platform::ThreadEntry entry, void* argument) override;
    void PlaySoundFile(const std::string& path) override { sounds.push_back(path); }
    void ReadKeyboardState(uint8_t state[256]) override;
    void SendKeyEvent(uint8_t virtualKey, uint8_t scanCode, uint32_t flags) override;
    void Sleep(uint32_t) override {}

    bool GameInBackground() const { return background; }
    // The sound files played, in order.
    const std::vector<std::string>& Sounds() const { return sounds; }
    uint32_t KeyEvents() const { return keyEvents; }
    // Whether any lock key is left lit.
    bool LockKeysLit() const;

private:
    bool background;
    std::vector<std::string> sounds;
    uint32_t keyEvents = 0;
    uint8_t keys[256] = {};
};
