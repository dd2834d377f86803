#include "platform/Handles.h"

#include <dirent.h>

#include "platform/SimNetwork.h"

namespace platform {

// The simulated sockets count as handles too, so a leak check sees a socket
// that was never closed on this back end as well.
std::size_t OpenHandleCount() {
    std::size_t count = sim::OpenSocketCount();
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) {
        return count;
    }
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(directory);
    // Not the descriptor that read the directory.
    return count - 1;
}

}  // namespace platform
