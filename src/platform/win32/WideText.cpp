/*
 * Converts between UTF-8 and UTF-16 in two passes: the first call, without a buffer, measures the
 * result and the second fills a string of that size.
 */
#include "WideText.h"

#include <windows.h>

namespace platform {

std::wstring WideFromUtf8(const std::string& text) {
    // The system call treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) {
        return std::wstring();
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string Utf8FromWide(const wchar_t* text, std::size_t length) {
    if (length == 0) {
        return std::string();
    }
    // The length is passed explicitly, so no terminator is needed in the input or counted in the
    // size.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &utf8[0], size, nullptr,
                        nullptr);
    return utf8;
}

}  // namespace platform
