/*
 * Forwards each alert service to the platform layer through one shared object that holds no state
 * of its own.
 */
#include "core/AlertServices.h"

#include "platform/Clock.h"

namespace {

class SystemAlertServices : public AlertServices {
public:
    platform::WindowHandle ForegroundWindow() override { return platform::ForegroundWindow(); }
    platform::WindowHandle FindWindowByTitle(const std::string& title) override {
        return platform::FindWindowByTitle(title);
    }
    // On false the argument stays with the caller: CAttentionAlert then deletes its Run itself,
    // while a started thread deletes it at its end.
    bool StartThread(platform::ThreadEntry entry, void* argument) override {
        return platform::StartDetachedThread(entry, argument);
    }
    void PlaySoundFile(const std::string& path) override { platform::PlaySoundFileAsync(path); }
    void ReadKeyboardState(uint8_t state[256]) override { platform::ReadKeyboardState(state); }
    void SendKeyEvent(uint8_t virtualKey, uint8_t scanCode, uint32_t flags) override {
        platform::SendKeyEvent(virtualKey, scanCode, flags);
    }
    void Sleep(uint32_t milliseconds) override { platform::SleepMilliseconds(milliseconds); }
};

}  // namespace

// The first call creates the object, once even if several threads race here; callers share the
// pointer and must not delete it.
AlertServices* AlertServices::System() {
    // Never destroyed: alert threads may outlive everything else.
    static SystemAlertServices* services = new SystemAlertServices();
    return services;
}
