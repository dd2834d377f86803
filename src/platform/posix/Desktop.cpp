// No desktop services here: no game window is ever found, and sound and key
// requests are ignored.
#include "platform/Desktop.h"

#include <cstring>

namespace platform {

WindowHandle ForegroundWindow() {
    return nullptr;
}

WindowHandle FindWindowByTitle(const std::string&) {
    return nullptr;
}

void PlaySoundFileAsync(const std::string&) {}

void ReadKeyboardState(uint8_t state[256]) {
    std::memset(state, 0, 256);
}

void SendKeyEvent(uint8_t, uint8_t, uint32_t) {}

}  // namespace platform
