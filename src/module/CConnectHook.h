// The redirection of the system's connect through the hook library
// "ravwc3.rav", which must already be loaded in the process. Once installed,
// every connect in the process enters the detour given at construction.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/CallingConvention.h"

class CConnectHook {
public:
    // Finds the library's five exports and, when all are there, installs the
    // redirection to detour at once.
    explicit CConnectHook(void* detour);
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
    // The library's exports use the plain C convention.
    using InstallProc = uint32_t (*)(void* target, void* detour);
    using HandleProc = uint32_t (*)(uint32_t handle);
    using UnhookedProc = void* (*)(uint32_t handle);
    using ConnectProc = int(PLATFORM_SOCKET_CALL*)(platform::NativeSocket socket,
                                                   const void* address, int length);

    uint32_t hookHandle;
    InstallProc ordinal1Proc;
    HandleProc ordinal2Proc;
    void* ordinal10Proc;
    HandleProc ordinal11Proc;
    UnhookedProc ordinal3Proc;
    bool installed;
};

// The module's one hook: set at attach, cleared at detach.
extern std::atomic<CConnectHook*> gConnectHook;
