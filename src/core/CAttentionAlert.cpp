#include "core/CAttentionAlert.h"

#include <utility>

namespace {

constexpr uint8_t kNumLock = 0x90;
constexpr uint8_t kCapsLock = 0x14;
constexpr uint8_t kScrollLock = 0x91;
constexpr uint8_t kScanCode = 0x45;

// The lock keys are lit for the given time each cycle and put out between
// cycles: the game's start blinks for ten seconds, long enough to bring a
// player back to the screen; a host bot's call for two, as it may come often.
constexpr int kGameStartedCycles = 20;
constexpr uint32_t kGameStartedOnMilliseconds = 500;
constexpr int kHostBotRequestCycles = 10;
constexpr uint32_t kHostBotRequestOnMilliseconds = 200;
// The keyboard state holds one entry per virtual key.
constexpr std::size_t kVirtualKeyCount = 256;

}  // namespace

// What an alert thread needs, copied on the worker thread: the thread never
// touches the alert, which may be gone before the alert thread ends.
struct CAttentionAlert::Run {
    AlertServices* services;
    std::string directory;
    RunningFlag running;
};

CAttentionAlert::CAttentionAlert(std::string directory_, AlertServices* services_)
    : directory(std::move(directory_)),
      services(services_),
      hornRunning(std::make_shared<std::atomic<bool>>(false)),
      sentryWardRunning(std::make_shared<std::atomic<bool>>(false)) {}

bool CAttentionAlert::IsGameWindowActive() {
    const platform::WindowHandle foreground = services->ForegroundWindow();
    const platform::WindowHandle game = services->FindWindowByTitle("Warcraft III");
    return foreground != nullptr && game != nullptr && foreground == game;
}

bool CAttentionAlert::StartAlertSound(int kind) {
    platform::ThreadEntry entry;
    RunningFlag running;
    if (kind == kGameStarted) {
        entry = &CAttentionAlert::RunHornAlert;
        running = hornRunning;
    } else if (kind == kHostBotRequest) {
        entry = &CAttentionAlert::RunSentryWardAlert;
        running = sentryWardRunning;
    } else {
        return false;
    }
    if (running->exchange(true)) {
        return false;
    }
    Run* run = new Run{services, directory, running};
    if (!services->StartThread(entry, run)) {
        running->store(false);
        delete run;
        return false;
    }
    return true;
}

unsigned CAttentionAlert::RunHornAlert(void* raw) {
    Run* run = static_cast<Run*>(raw);
    RunAlert(*run, "Horn.wav", kGameStartedCycles, kGameStartedOnMilliseconds);
    run->running->store(false);
    delete run;
    return 0;
}

unsigned CAttentionAlert::RunSentryWardAlert(void* raw) {
    Run* run = static_cast<Run*>(raw);
    RunAlert(*run, "SentryWard.wav", kHostBotRequestCycles, kHostBotRequestOnMilliseconds);
    run->running->store(false);
    delete run;
    return 0;
}

void CAttentionAlert::RunAlert(const Run& run, const char* file, int cycles, uint32_t onTime) {
    AlertServices* services = run.services;
    services->PlaySoundFile(run.directory + file);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SetLockKeyState(services, kNumLock, true);
        SetLockKeyState(services, kCapsLock, true);
        SetLockKeyState(services, kScrollLock, true);
        services->Sleep(onTime);
        SetLockKeyState(services, kNumLock, false);
        SetLockKeyState(services, kCapsLock, false);
        SetLockKeyState(services, kScrollLock, false);
    }
}

void CAttentionAlert::SetLockKeyState(AlertServices* services, uint8_t virtualKey, bool on) {
    uint8_t state[kVirtualKeyCount] = {};
    services->ReadKeyboardState(state);
    if (((state[virtualKey] & 1) != 0) == on) {
        return;
    }
    services->SendKeyEvent(virtualKey, kScanCode, platform::kKeyEventExtendedKey);
    services->SendKeyEvent(virtualKey, kScanCode,
                           platform::kKeyEventExtendedKey | platform::kKeyEventKeyUp);
}
