// Alert services that record what an alert does instead of doing it: the
// thread body runs at once on the caller's thread and the waits are skipped.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/AlertServices.h"

class RecordingAlertServices : public AlertServices {
public:
    struct KeyEvent {
        uint8_t key;
        uint8_t scanCode;
        uint32_t flags;
    };

    // The window in front, and the game window found by its title.
    platform::WindowHandle foreground = nullptr;
    platform::WindowHandle gameWindow = nullptr;
    std::string searchedTitle;
    int threadsStarted = 0;
    std::vector<std::string> sounds;
    std::vector<KeyEvent> keyEvents;
    std::vector<uint32_t> sleeps;
    // Toggle state of each key, kept up to date by the key events.
    uint8_t keyboard[256] = {};

    platform::WindowHandle ForegroundWindow() override { return foreground; }
    platform::WindowHandle FindWindowByTitle(const std::string& title) override {
        searchedTitle = title;
        return gameWindow;
    }
    bool StartThread(platform::ThreadEntry entry, void* argument) override {
        ++threadsStarted;
        entry(argument);
        return true;
    }
    void PlaySoundFile(const std::string& path) override { sounds.push_back(path); }
    void ReadKeyboardState(uint8_t state[256]) override {
        for (int i = 0; i < 256; ++i) {
            state[i] = keyboard[i];
        }
    }
    void SendKeyEvent(uint8_t key, uint8_t scanCode, uint32_t flags) override {
        keyEvents.push_back({key, scanCode, flags});
        if (flags & platform::kKeyEventKeyUp) {
            keyboard[key] ^= 1;
        }
    }
    void Sleep(uint32_t milliseconds) override { sleeps.push_back(milliseconds); }
};
