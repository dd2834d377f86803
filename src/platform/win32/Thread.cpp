/*
 * Starts threads that nobody joins. The entry and its argument travel to the new thread in a heap
 * record, which Run copies and frees before it calls the entry.
 */
#include "platform/Thread.h"

#include <windows.h>

#include <new>
#include <type_traits>

namespace platform {
namespace {

struct Start {
    ThreadEntry entry;
    void* argument;
};

DWORD WINAPI Run(LPVOID raw) {
    const Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    return start.entry(start.argument);
}
static_assert(std::is_same_v<decltype(&Run), LPTHREAD_START_ROUTINE>,
              "a thread's start routine must have CreateThread's convention (WINAPI)");

}  // namespace

bool StartDetachedThread(ThreadEntry entry, void* argument) {
    // On the heap because this function may return before the new thread reads the record.
    Start* start = new (std::nothrow) Start{entry, argument};
    if (start == nullptr) {
        return false;
    }
    DWORD id = 0;
    const HANDLE thread = CreateThread(nullptr, 0, Run, start, 0, &id);
    if (thread == nullptr) {
        // Run will not execute, so the record is still owned here.
        delete start;
        return false;
    }
    // Closing the handle does not stop the thread.
    CloseHandle(thread);
    return true;
}

}  // namespace platform
