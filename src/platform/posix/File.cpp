/*
 * Appends bytes to a file, creating it if needed, and reads up to a given number of bytes from a
 * file's start, telling a missing file from one that cannot be read.
 */
#include "platform/File.h"

#include <errno.h>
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

FileReadResult ReadFileStart(const std::string& path, std::size_t maxBytes, std::string* content) {
    content->clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? FileReadResult::kMissing : FileReadResult::kFailed;
    }
    content->resize(maxBytes);
    std::size_t total = 0;
    ssize_t got = 0;
    // A short read is continued. The loop ends at the limit, at the end of the file (0) or on an
    // error (-1); with maxBytes 0 nothing is read and the result is kRead.
    while (total < maxBytes && (got = read(fd, &(*content)[total], maxBytes - total)) > 0) {
        total += static_cast<std::size_t>(got);
    }
    close(fd);
    content->resize(total);
    // After a failed read, content still holds the bytes that came before the error.
    return got < 0 ? FileReadResult::kFailed : FileReadResult::kRead;
}

}  // namespace platform
