/*
 * Asks the system how many handles this process holds; 0 also means the query failed.
 */
#include "platform/Handles.h"

#include <windows.h>

namespace platform {

std::size_t OpenHandleCount() {
    DWORD count = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &count)) {
        return 0;
    }
    return count;
}

}  // namespace platform
