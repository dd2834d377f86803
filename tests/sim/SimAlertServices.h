// Alert services for a simulated world. The game window is in front, or, in
// a run whose host bot misbehaves, behind another window, so that alerts
// start. An alert's thread runs on the world's thread a few steps after it
// was started, so the alerts running at once can be counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/AlertServices.h"

class SimAlertServices : public AlertServices {
public:
    explicit SimAlertServices(bool background);
    // Runs every alert still pending to its end.
    ~SimAlertServices() override;

    SimAlertServices(const SimAlertServices&) = delete;
    SimAlertServices& operator=(const SimAlertServices&) = delete;

    platform::WindowHandle ForegroundWindow() override;
    platform::WindowHandle FindWindowByTitle(const std::string& title) override;
    bool StartThread(platform::ThreadEntry entry, void* argument) override;
    void PlaySoundFile(const std::string&) override {}
    void ReadKeyboardState(uint8_t state[256]) override;
    void SendKeyEvent(uint8_t, uint8_t, uint32_t) override {}
    void Sleep(uint32_t) override {}

    // A new step: alerts started some steps before it run to their end.
    void At(uint32_t step);
    std::size_t Running() const { return pending.size(); }
    uint32_t Started() const { return started; }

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
};
