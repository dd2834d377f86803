/*
 * Thin wrappers that hand the desktop jobs of other code straight to Win32: windows, sounds and
 * keyboard.
 */
#include "platform/Desktop.h"

#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include "WideText.h"

namespace platform {

WindowHandle ForegroundWindow() {
    return GetForegroundWindow();
}

WindowHandle FindWindowByTitle(const std::string& title) {
    return FindWindowA(nullptr, title.c_str());
}

// The path is UTF-8, so it is widened first; SND_ASYNC returns while the sound still plays.
void PlaySoundFileAsync(const std::string& path) {
    PlaySoundW(WideFromUtf8(path).c_str(), nullptr, SND_FILENAME | SND_ASYNC);
}

void ReadKeyboardState(uint8_t state[256]) {
    GetKeyboardState(state);
}

void SendKeyEvent(uint8_t virtualKey, uint8_t scanCode, uint32_t flags) {
    keybd_event(virtualKey, scanCode, flags, 0);
}

}  // namespace platform
