#include "module/CConnectHook.h"

#include "platform/Module.h"
#include "util/DebugPrint.h"

std::atomic<CConnectHook*> gConnectHook{nullptr};

namespace {

// Each export is looked up in the library found afresh, never loading it.
void* FindExport(const char* name) {
    void* address = platform::FindLoadedExport(CConnectHook::kLibraryName, name);
    if (address == nullptr) {
        DebugPrint("Unable to load function %s!%s", CConnectHook::kLibraryName, name);
    }
    return address;
}

// An export address becomes a typed routine only here.
template <typename Proc>
bool Find(const char* name, Proc* proc) {
    *proc = reinterpret_cast<Proc>(FindExport(name));
    return *proc != nullptr;
}

}  // namespace

CConnectHook::CConnectHook(platform::ConnectFunction detour)
    : hookHandle(0),
      ordinal1Proc(nullptr),
      ordinal2Proc(nullptr),
      ordinal10Proc(nullptr),
      ordinal11Proc(nullptr),
      ordinal3Proc(nullptr),
      installed(false) {
    // "ordinal10" is never called, but a library without it is not the one
    // this module was written for.
    if (!Find("ordinal1", &ordinal1Proc) || !Find("ordinal2", &ordinal2Proc) ||
        !Find("ordinal10", &ordinal10Proc) || !Find("ordinal11", &ordinal11Proc) ||
        !Find("ordinal3", &ordinal3Proc)) {
        return;
    }
    hookHandle = ordinal1Proc(platform::SystemConnect(), detour);
    installed = true;
}

CConnectHook::~CConnectHook() {
    if (installed) {
        ordinal2Proc(hookHandle);
    }
}

int CConnectHook::CallUnhookedConnect(platform::NativeSocket socket, const void* address,
                                      int length) {
    if (!installed) {
        return -1;
    }
    const platform::ConnectFunction connect = ordinal3Proc(hookHandle);
    return connect(socket, address, length);
}

void CConnectHook::RemoveHook() {
    if (installed) {
        ordinal11Proc(hookHandle);
    }
}
