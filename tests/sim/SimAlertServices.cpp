#include "SimAlertServices.h"

namespace {

// Two windows of their own: the game's, and the one the player looks at
// while the game is behind it.
platform::WindowHandle GameWindow() {
    static int window;
    return &window;
}

platform::WindowHandle OtherWindow() {
    static int window;
    return &window;
}

constexpr uint8_t kLockKeys[] = {0x90, 0x14, 0x91};
constexpr uint32_t kKeyUp = 2;

}  // namespace

platform::WindowHandle SimAlertServices::ForegroundWindow() {
    return background ? OtherWindow() : GameWindow();
}

platform::WindowHandle SimAlertServices::FindWindowByTitle(const std::string& title) {
    return title == "Warcraft III" ? GameWindow() : nullptr;
}

bool SimAlertServices::StartThread(platform::ThreadEntry entry, void* argument) {
    entry(argument);
    return true;
}

void SimAlertServices::ReadKeyboardState(uint8_t state[256]) {
    for (int i = 0; i < 256; ++i) {
        state[i] = keys[i];
    }
}

void SimAlertServices::SendKeyEvent(uint8_t virtualKey, uint8_t, uint32_t flags) {
    ++keyEvents;
    // A lock key's light changes as the key goes down and comes up again.
    if ((flags & kKeyUp) != 0) {
        keys[virtualKey] ^= 1;
    }
}

bool SimAlertServices::LockKeysLit() const {
    for (uint8_t key : kLockKeys) {
        if ((keys[key] & 1) != 0) {
            return true;
        }
    }
    return false;
}
