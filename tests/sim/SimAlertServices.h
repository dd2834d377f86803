// The simulated world's window, sound and keys for the relay's attention
// alerts: the game window in front or behind another, as the plan says. An
// alert's thread runs on the world's thread a few steps after it was started
// (its waits take no time), so the alerts running at once can be counted;
// every sound and key event is counted, with the lock keys' states as a
// keyboard keeps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/AlertServices.h"

class SimAlertServices : public AlertServices {
public:
    explicit SimAlertServices(bool gameInBackground);
    // Runs every alert still pending to its end.
    ~SimAlertServices() override;

    SimAlertServices(const SimAlertServices&) = delete;
    SimAlertServices& operator=(const SimAlertServices&) = delete;

    platform::WindowHandle ForegroundWindow() override;
    platform::WindowHandle FindWindowByTitle(const std::string& title) override;
    bool StartThread(platform::ThreadEntry entry, void* argument) override;
    void PlaySoundFile(const std::string& path) override { sounds.push_back(path); }
    void ReadKeyboardState(uint8_t state[256]) override;
    void SendKeyEvent(uint8_t virtualKey, uint8_t scanCode, uint32_t flags) override;
    void Sleep(uint32_t) override {}

    // A new step: alerts started some steps before it run to their end.
    void At(uint32_t step);
    // Every alert still pending runs to its end now.
    void Finish();
    std::size_t Running() const { return pending.size(); }
    uint32_t Started() const { return started; }

    bool GameInBackground() const { return background; }
    // The sound files played, in order.
    const std::vector<std::string>& Sounds() const { return sounds; }
    uint32_t KeyEvents() const { return keyEvents; }
    // Whether any lock key is left lit.
    bool LockKeysLit() const;

private:
    struct Pending {
        platform::ThreadEntry entry;
        void* argument;
        uint32_t startStep;
    };

    bool background;
    uint32_t step = 0;
    uint32_t started = 0;
    std::vector<Pending> pending;
    std::vector<std::string> sounds;
    uint32_t keyEvents = 0;
    uint8_t keys[256] = {};
};
