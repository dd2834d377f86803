#include <windows.h>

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
