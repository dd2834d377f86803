#include "SimAlertServices.h"

namespace {

// Steps an alert runs: about the two seconds of a real one.
constexpr uint32_t kAlertSteps = 3;

platform::WindowHandle GameWindow() {
    return reinterpret_cast<platform::WindowHandle>(1);
}

platform::WindowHandle OtherWindow() {
    return reinterpret_cast<platform::WindowHandle>(2);
}

}  // namespace

SimAlertServices::SimAlertServices(bool background_) : background(background_) {}

SimAlertServices::~SimAlertServices() {
    // Each run frees what its start allocated.
    for (const Pending& alert : pending) {
        alert.entry(alert.argument);
    }
}

platform::WindowHandle SimAlertServices::ForegroundWindow() {
    return background ? OtherWindow() : GameWindow();
}

platform::WindowHandle SimAlertServices::FindWindowByTitle(const std::string&) {
    return GameWindow();
}

bool SimAlertServices::StartThread(platform::ThreadEntry entry, void* argument) {
    pending.push_back({entry, argument, step});
    ++started;
    return true;
}

void SimAlertServices::ReadKeyboardState(uint8_t state[256]) {
    for (int i = 0; i < 256; ++i) {
        state[i] = 0;
    }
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
