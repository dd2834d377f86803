#include "SimAlertServices.h"

namespace {

// Steps an alert runs: about the two seconds of a real one.
constexpr uint32_t kAlertSteps = 3;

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

SimAlertServices::SimAlertServices(bool gameInBackground) : background(gameInBackground) {}

SimAlertServices::~SimAlertServices() {
    // Each run frees what its start allocated.
    Finish();
}

platform::WindowHandle SimAlertServices::ForegroundWindow() {
    return background ? OtherWindow() : GameWindow();
}

platform::WindowHandle SimAlertServices::FindWindowByTitle(const std::string& title) {
    return title == "Warcraft III" ? GameWindow() : nullptr;
}

bool SimAlertServices::StartThread(platform::ThreadEntry entry, void* argument) {
    pending.push_back({entry, argument, step});
    ++started;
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

void SimAlertServices::At(uint32_t step_) {
    step = step_;
    std::vector<Pending> ended;
    std::vector<Pending> running;
    for (const Pending& alert : pending) {
        (step - alert.startStep >= kAlertSteps ? ended : running).push_back(alert);
    }
    pending.swap(running);
    for (const Pending& alert : ended) {
        alert.entry(alert.argument);
    }
}

void SimAlertServices::Finish() {
    std::vector<Pending> ended;
    ended.swap(pending);
    for (const Pending& alert : ended) {
        alert.entry(alert.argument);
    }
}
