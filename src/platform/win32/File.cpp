/*
 * Appends bytes to a file or reads its start, turning UTF-8 paths into UTF-16 for CreateFileW.
 * Each call opens the file and closes it again, so no handle outlives a call.
 */
#include "platform/File.h"

#include <windows.h>

#include "WideText.h"

namespace platform {

bool AppendToFile(const std::string& path, const std::string& bytes) {
    // OPEN_ALWAYS creates a missing file and keeps the content of an existing one.
    const HANDLE file =
        CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    // A newly opened file is positioned at 0: without this move the write would go over the oldest
    // bytes.
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return true;
}

FileReadResult ReadFileStart(const std::string& path, std::size_t maxBytes, std::string* content) {
    content->clear();
    const HANDLE file =
        CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? FileReadResult::kMissing
                   : FileReadResult::kFailed;
    }
    // The buffer takes its full size first so ReadFile can write into it. With maxBytes 100 and a
    // 30-byte file, the first read gives 30, the second succeeds with 0 and ends the loop, and the
    // content is cut to 30.
    content->resize(maxBytes);
    std::size_t total = 0;
    DWORD got = 0;
    // Starts as TRUE so that maxBytes 0, which reads nothing, still counts as read.
    BOOL ok = TRUE;
    while (total < maxBytes &&
           (ok = ReadFile(file, &(*content)[total], static_cast<DWORD>(maxBytes - total), &got,
                          nullptr)) != FALSE &&
           got > 0) {
        total += got;
    }
    CloseHandle(file);
    content->resize(total);
    return ok ? FileReadResult::kRead : FileReadResult::kFailed;
}

}  // namespace platform
