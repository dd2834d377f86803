#include "platform/File.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool AppendToFile(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    // One write call for the whole line, like the Windows back end; a short
    // write is not retried.
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    (void)written;
    close(fd);
    return true;
}

}  // namespace platform
