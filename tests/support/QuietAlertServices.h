// Alert services for a proxy under test whose game window is always in
// front: no alert thread is ever started, no sound played, no key touched.
#pragma once

#include <cstdint>
#include <string>

#include "core/AlertServices.h"

class QuietAlertServices : public AlertServices {
public:
    platform::WindowHandle ForegroundWindow() override { return Window(); }
    platform::WindowHandle FindWindowByTitle(const std::string&) override { return Window(); }
    bool StartThread(platform::ThreadEntry, void*) override { return false; }
    void PlaySoundFile(const std::string&) override {}
    void ReadKeyboardState(uint8_t state[256]) override;
    void SendKeyEvent(uint8_t, uint8_t, uint32_t) override {}
    void Sleep(uint32_t) override {}

private:
    static platform::WindowHandle Window() { return reinterpret_cast<platform::WindowHandle>(1); }
};
