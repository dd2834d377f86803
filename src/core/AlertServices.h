// What the attention alerts need of the system. The default forwards to the
// platform; tests record key events and skip the waits.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Desktop.h"
#include "platform/Thread.h"

class AlertServices {
public:
    virtual ~AlertServices() = default;

    virtual platform::WindowHandle ForegroundWindow() = 0;
    virtual platform::WindowHandle FindWindowByTitle(const std::string& title) = 0;
    virtual bool StartThread(platform::ThreadEntry entry, void* argument) = 0;
    virtual void PlaySoundFile(const std::string& path) = 0;
    virtual void ReadKeyboardState(uint8_t state[256]) = 0;
    virtual void SendKeyEvent(uint8_t virtualKey, uint8_t scanCode, uint32_t flags) = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;

    // The services of the real system; lives as long as the process.
    static AlertServices* System();
};
