// Window, sound and keyboard services used by the attention alerts. Systems
// without them report no window and ignore sound and key requests.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using WindowHandle = void*;

WindowHandle ForegroundWindow();
WindowHandle FindWindowByTitle(const std::string& title);

// Starts playing a wave file and returns at once.
void PlaySoundFileAsync(const std::string& path);

// Bit 0 of each of the 256 bytes is the toggle state of that virtual key.
void ReadKeyboardState(uint8_t state[256]);

constexpr uint32_t kKeyEventExtendedKey = 1;
constexpr uint32_t kKeyEventKeyUp = 2;

void SendKeyEvent(uint8_t virtualKey, uint8_t scanCode, uint32_t flags);

}  // namespace platform
