#include "DescriptorCount.h"

#include <dirent.h>

namespace platform {

std::size_t OpenDescriptorCount() {
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) {
        return 0;
    }
    std::size_t count = 0;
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
