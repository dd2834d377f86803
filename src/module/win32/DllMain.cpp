#include <windows.h>

#include <type_traits>

#include "module/ModuleLifetime.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        ModuleAttach(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        // A non-null reserved pointer means the process is ending: the system
        // has already ended every other thread, the worker too.
        ModuleDetach(reserved != nullptr);
    }
    return TRUE;
}

// The loader calls the entry point with WINAPI (stdcall on 32-bit Windows);
// the run-time's startup finds it only under that convention's name.
static_assert(std::is_same_v<decltype(&DllMain), BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID)>,
              "DllMain must have the loader's calling convention");
