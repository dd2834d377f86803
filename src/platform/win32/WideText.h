// Text inside the module is UTF-8; the system's wide calls take UTF-16. The
// narrow calls would go through the player's code page, which cannot spell
// many folder names (Cyrillic under a Western code page, say).
#pragma once

#include <string>

namespace platform {

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const wchar_t* text, std::size_t length);

}  // namespace platform
