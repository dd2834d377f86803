/*
 * Turns the bytes of a host bot list into checked address and port entries. Parse brings UTF-16 to
 * UTF-8, skips a byte order mark, and hands the text line by line to ParseLine, which relies on
 * inHostBots to know whether the section header has been seen. The address and port readers return
 * an empty text for success and a phrase for a fault. Faults end in Refuse, which empties the
 * list, so a caller gets the complete list or none.
 */
#include "core/CHostBotList.h"

#include <cstring>
#include <vector>

namespace {

// What Notepad puts before UTF-8 text, and before UTF-16 text ("Unicode",
// little-endian, and "Unicode big endian").
const char kByteOrderMark[] = "\xEF\xBB\xBF";
const char kUtf16LittleEndianMark[] = "\xFF\xFE";
const char kUtf16BigEndianMark[] = "\xFE\xFF";

// The first byte carries the top bits and marks the length; each later byte carries six more bits.
// U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
void AppendUtf8(uint32_t codePoint, std::string* out) {
    if (codePoint < 0x80) {
        *out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        *out += static_cast<char>(0xC0 | (codePoint >> 6));
        *out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        *out += static_cast<char>(0xE0 | (codePoint >> 12));
        *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (codePoint >> 18));
        *out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// UTF-16 text after its byte order mark, as UTF-8, so that every line reads
// the same whichever way the operator's editor saved it. A surrogate without
// its partner becomes U+FFFD: harmless in a comment, refused in an address.
std::string Utf16ToUtf8(const std::string& bytes, bool bigEndian) {
    std::vector<uint32_t> units;
    // Starts at 2 to leave out the byte order mark, so Parse finds no mark to skip in the result.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const uint32_t first = static_cast<unsigned char>(bytes[i]);
        const uint32_t second = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const uint32_t unit = units[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // A pair holds ten bits in each half, offset by 0x10000. D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = U+1F600. The extra step of i then keeps the low half from being
            // read again as a lone surrogate.
            AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00), &text);
            ++i;
        } else if (high || low) {
            AppendUtf8(0xFFFD, &text);
        } else {
            AppendUtf8(unit, &text);
        }
    }
    return text;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsControl(char c) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would count as below 0x20
    // without this cast.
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
        // The search must fail on the fourth octet and on no earlier one. "1.2.3" runs out of dots
        // at the third, and "1.2.3.4.5" still finds one at the fourth; both are refused.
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
        // The length is tested first, so Decimal never sees a long run of digits that could
        // overflow.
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
    // A lone "0" passes the leading zero test and is caught here. Five digits reach 99999 at most,
    // which fits the 32-bit value before the range test.
    if (text.size() > 5 || Decimal(text) == 0 || Decimal(text) > 65535) {
        return "a port out of range (1 to 65535)";
    }
    *port = static_cast<uint16_t>(Decimal(text));
    return std::string();
}

}  // namespace

bool CHostBotList::Parse(const std::string& fileBytes) {
    // Everything is reset first, so a second Parse on the same object keeps nothing from the one
    // before.
    entries.clear();
    inHostBots = false;
    error.clear();
    errorLine = 0;
    if (fileBytes.size() > kMaxFileBytes) {
        return Refuse(0, "larger than " + std::to_string(kMaxFileBytes) + " bytes");
    }
    const bool littleEndian = fileBytes.compare(0, 2, kUtf16LittleEndianMark) == 0;
    const bool bigEndian = fileBytes.compare(0, 2, kUtf16BigEndianMark) == 0;
    if ((littleEndian || bigEndian) && fileBytes.size() % 2 != 0) {
        return Refuse(0, "UTF-16 text with an odd number of bytes (cut short?)");
    }
    const std::string text =
        littleEndian || bigEndian ? Utf16ToUtf8(fileBytes, bigEndian) : fileBytes;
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
        // Takes off the carriage return of a Windows line ending. Just one goes: another left in
        // the line is a control character, and ParseLine refuses it.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!ParseLine(line, lineNumber)) {
            return false;
        }
        start = end + 1;
    }
    // A file of comments, or with the section header alone, ends up here.
    if (entries.empty()) {
        return Refuse(0, "names no host bot");
    }
    return true;
}

bool CHostBotList::ParseLine(const std::string& rawLine, std::size_t lineNumber) {
    // Runs before comments are skipped, so a control character refuses the file even inside a
    // comment.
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
        // A lone "[" fails here, so the line has at least two characters below and size() - 2
        // cannot wrap.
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
    // Without a colon, substr takes the whole line and the default port stays. Blanks around the
    // colon are refused, as the digit tests allow none.
    std::string what = ReadAddress(line.substr(0, colon), &bot.address);
    if (what.empty() && colon != std::string::npos) {
        what = ReadPort(line.substr(colon + 1), &bot.lowestPort);
    }
    if (!what.empty()) {
        return Refuse(lineNumber, what);
    }
    // The address alone decides: the same one with another port is refused too, since the proxy
    // host keeps one lowest port per address.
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

// Returns false so that callers can report and leave in one statement. Entries read from earlier
// good lines are dropped as well.
bool CHostBotList::Refuse(std::size_t lineNumber, const std::string& what) {
    entries.clear();
    error = what;
    errorLine = lineNumber;
    return false;
}
