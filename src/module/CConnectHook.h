// The redirection of the system's connect through the hook library
// "ravwc3.rav", which must already be loaded in the process. Once installed,
// every connect in the process enters the detour given at construction.
#pragma once

#include <atomic>
#include <cstdint>

#include "module/HookLibraryExports.h"
#include "platform/ConnectFunction.h"

class CConnectHook {
public:
    // Finds the library's five exports and, when all are there, installs the
    // redirection to detour at once.
    explicit CConnectHook(platform::ConnectFunction detour);
    // Releases the hook handle; RemoveHook must have run first.
    ~CConnectHook();

    CConnectHook(const CConnectHook&) = delete;
    CConnectHook& operator=(const CConnectHook&) = delete;

    // The system's connect as if there were no redirection; -1 when the
    // redirection was never installed (nobody then calls the detour).
    int CallUnhookedConnect(platform::NativeSocket socket, const void* address, int length);
    void RemoveHook();

    bool IsInstalled() const { return installed; }

    static constexpr const char* kLibraryName = "ravwc3.rav";

private:
    uint32_t hookHandle;
    hook_exports::Install ordinal1Proc;
    hook_exports::Release ordinal2Proc;
    hook_exports::Unused ordinal10Proc;
    hook_exports::Release ordinal11Proc;
    hook_exports::Unhooked ordinal3Proc;
    bool installed;
};

// The module's one hook: set at attach, cleared at detach.
extern std::atomic<CConnectHook*> gConnectHook;
