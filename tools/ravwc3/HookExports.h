// The five exports of the hook library, plain C functions found by name.
// ordinal1(target, detour): from now on every connect in the process enters
//     detour; returns a handle.
// ordinal11(handle): no connect enters the detour any more.
// ordinal2(handle): releases the handle.
// ordinal3(handle): the system's connect itself.
// ordinal10: present, never called. The build can leave it out
//     (RAVWC3_WITHOUT_ORDINAL10) to test a library that lacks it.
#pragma once

#if defined(_WIN32)
#define HOOK_EXPORT __declspec(dllexport)
#else
#define HOOK_EXPORT __attribute__((visibility("default")))
#endif
