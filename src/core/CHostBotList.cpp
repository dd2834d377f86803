#include "core/CHostBotList.h"

#include <cstring>

namespace {

// What Notepad puts before UTF-8 text.
const char kByteOrderMark[] = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsControl(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

bool IsDigits(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

std::string Trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool EqualsIgnoringCase(const std::string& text, const char* word) {
    if (text.size() != std::strlen(word)) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char a = text[i] >= 'A' && text[i] <= 'Z' ? text[i] - 'A' + 'a' : text[i];
        const char b = word[i] >= 'A' && word[i] <= 'Z' ? word[i] - 'A' + 'a' : word[i];
        if (a != b) {
            return false;
        }
    }
    return true;
}

// Decimal digits to a number; callers bound the length first, so five digits
// at most and no overflow.
uint32_t Decimal(const std::string& digits) {
    uint32_t value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value;
}

// "a.b.c.d" to its four bytes in network order; empty text when fine,
// otherwise what is wrong.
std::string ReadAddress(const std::string& text, uint32_t* address) {
    uint8_t octets[4];
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = text.find('.', start);
        const bool last = i == 3;
        if (last != (dot == std::string::npos)) {
            return "not a dotted IPv4 address";
        }
        const std::string part = text.substr(start, last ? std::string::npos : dot - start);
        if (!IsDigits(part)) {
            return "not a dotted IPv4 address";
        }
        if (part.size() > 1 && part[0] == '0') {
            return "an octet with a leading zero";
        }
        if (part.size() > 3 || Decimal(part) > 255) {
            return "an octet above 255";
        }
        octets[i] = static_cast<uint8_t>(Decimal(part));
        start = dot + 1;
    }
    // The bytes in the order a socket address record holds them.
    std::memcpy(address, octets, sizeof octets);
    return std::string();
}

std::string ReadPort(const std::string& text, uint16_t* port) {
    if (!IsDigits(text)) {
        return "not a port number";
    }
    if (text.size() > 1 && text[0] == '0') {
        return "a port with a leading zero";
    }
    if (text.size() > 5 || Decimal(text) == 0 || Decimal(text) > 65535) {
        return "a port out of range (1 to 65535)";
    }
    *port = static_cast<uint16_t>(Decimal(text));
    return std::string();
}

}  // namespace

bool CHostBotList::Parse(const std::string& text) {
    entries.clear();
    inHostBots = false;
    error.clear();
    errorLine = 0;
    if (text.size() > kMaxFileBytes) {
        return Refuse(0, "larger than " + std::to_string(kMaxFileBytes) + " bytes");
    }
    std::size_t start = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
    std::size_t lineNumber = 0;
    // A last line without a line feed counts; the empty rest after a final
    // line feed does not.
    while (start < text.size()) {
        ++lineNumber;
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!ParseLine(line, lineNumber)) {
            return false;
        }
        start = end + 1;
    }
    if (entries.empty()) {
        return Refuse(0, "names no host bot");
    }
    return true;
}

bool CHostBotList::ParseLine(const std::string& rawLine, std::size_t lineNumber) {
    for (char c : rawLine) {
        if (IsControl(c)) {
            return Refuse(lineNumber, "a control character (not a text file?)");
        }
    }
    const std::string line = Trim(rawLine);
    if (line.empty() || line[0] == ';' || line[0] == '#') {
        return true;
    }
    if (line[0] == '[') {
        if (line.back() != ']') {
            return Refuse(lineNumber, "a section header without its closing ]");
        }
        if (!EqualsIgnoringCase(Trim(line.substr(1, line.size() - 2)), "HostBots")) {
            return Refuse(lineNumber, "an unknown section (the one section is [HostBots])");
        }
        inHostBots = true;
        return true;
    }
    if (!inHostBots) {
        return Refuse(lineNumber, "an entry before the [HostBots] section");
    }
    if (line.find('=') != std::string::npos) {
        return Refuse(lineNumber, "an unknown key (lines of [HostBots] are addresses)");
    }
    HostBot bot{0, kDefaultLowestPort};
    const std::size_t colon = line.find(':');
    std::string what = ReadAddress(line.substr(0, colon), &bot.address);
    if (what.empty() && colon != std::string::npos) {
        what = ReadPort(line.substr(colon + 1), &bot.lowestPort);
    }
    if (!what.empty()) {
        return Refuse(lineNumber, what);
    }
    for (const HostBot& earlier : entries) {
        if (earlier.address == bot.address) {
            return Refuse(lineNumber, "an address listed before");
        }
    }
    if (entries.size() == kMaxHostBots) {
        return Refuse(lineNumber, "more than " + std::to_string(kMaxHostBots) + " host bots");
    }
    entries.push_back(bot);
    return true;
}

bool CHostBotList::Refuse(std::size_t lineNumber, const std::string& what) {
    entries.clear();
    error = what;
    errorLine = lineNumber;
    return false;
}
