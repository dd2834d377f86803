#include "core/CAttentionAlert.h"

#include "core/CProxyHost.h"

namespace {

constexpr uint8_t kNumLock = 0x90;
constexpr uint8_t kCapsLock = 0x14;
constexpr uint8_t kScrollLock = 0x91;
constexpr uint8_t kScanCode = 0x45;

}  // namespace

// What an alert thread needs, copied on the worker thread: the thread never
// touches the proxy host, which may be gone before the alert ends.
struct CAttentionAlert::Run {
    AlertServices* services;
    std::string directory;
};

CAttentionAlert::CAttentionAlert(CProxyHost* host_, AlertServices* services_)
    : host(host_), services(services_) {}

bool CAttentionAlert::IsGameWindowActive() {
    const platform::WindowHandle foreground = services->ForegroundWindow();
    const platform::WindowHandle game = services->FindWindowByTitle("Warcraft III");
    return foreground != nullptr && game != nullptr && foreground == game;
}

void CAttentionAlert::StartAlertSound(int kind) {
    platform::ThreadEntry entry;
    if (kind == kGameStarted) {
        entry = &CAttentionAlert::RunHornAlert;
    } else if (kind == kHostBotRequest) {
        entry = &CAttentionAlert::RunSentryWardAlert;
    } else {
        return;
    }
    Run* run = new Run{services, host->GetModuleDirectory()};
    if (!services->StartThread(entry, run)) {
        delete run;
    }
}

unsigned CAttentionAlert::RunHornAlert(void* raw) {
    Run* run = static_cast<Run*>(raw);
    RunAlert(*run, "Horn.wav", 20, 500);
    delete run;
    return 0;
}

unsigned CAttentionAlert::RunSentryWardAlert(void* raw) {
    Run* run = static_cast<Run*>(raw);
    RunAlert(*run, "SentryWard.wav", 10, 200);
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
    uint8_t state[256] = {};
    services->ReadKeyboardState(state);
    if (((state[virtualKey] & 1) != 0) == on) {
        return;
    }
    services->SendKeyEvent(virtualKey, kScanCode, platform::kKeyEventExtendedKey);
    services->SendKeyEvent(virtualKey, kScanCode,
                           platform::kKeyEventExtendedKey | platform::kKeyEventKeyUp);
}
