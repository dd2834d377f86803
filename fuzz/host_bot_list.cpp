// Arbitrary bytes as the operator's Reconnect.ini. A refused file leaves no
// host bot and names a line the text has; an accepted one holds 1 to 64
// distinct host bots, each written in the text (in UTF-16 when the file is),
// and reads back the same when written out afresh; parsing again gives the
// same answer; and an ASCII text saved as UTF-16 reads as it does in ANSI.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/CHostBotList.h"
#include "support/SteppedRelay.h"

namespace {

std::string Dotted(uint32_t address) {
    uint8_t octets[4];
    std::memcpy(octets, &address, sizeof octets);
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." +
           std::to_string(octets[2]) + "." + std::to_string(octets[3]);
}

// ASCII text as UTF-16 with its byte order mark: each byte widened.
std::string Utf16(const std::string& ascii, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return bytes;
}

bool IsUtf16(const std::string& text, bool* bigEndian) {
    *bigEndian = text.compare(0, 2, "\xFE\xFF") == 0;
    return *bigEndian || text.compare(0, 2, "\xFF\xFE") == 0;
}

bool SameEntries(const CHostBotList& a, const CHostBotList& b) {
    return std::equal(a.Entries().begin(), a.Entries().end(), b.Entries().begin(),
                      b.Entries().end(), [](const HostBot& x, const HostBot& y) {
                          return x.address == y.address && x.lowestPort == y.lowestPort;
                      });
}

void CheckRefused(const CHostBotList& list, const std::string& text) {
    Require(list.Entries().empty(), "a refused file leaves no host bot");
    Require(!list.Error().empty(), "a refusal says what is wrong");
    // A UTF-16 line feed is one byte 0x0A with a zero beside it.
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    Require(list.ErrorLine() <= lines + 1, "a refusal names a line the text has");
}

void CheckAccepted(const CHostBotList& list, const std::string& text) {
    const std::size_t count = list.Entries().size();
    Require(count >= 1 && count <= CHostBotList::kMaxHostBots, "1 to 64 host bots");
    Require(list.Error().empty() && list.ErrorLine() == 0, "no error after an accepted file");
    std::string rewritten = "[HostBots]\n";
    for (std::size_t i = 0; i < count; ++i) {
        const HostBot& bot = list.Entries()[i];
        Require(bot.lowestPort != 0, "a lowest port is a real port");
        for (std::size_t j = 0; j < i; ++j) {
            Require(list.Entries()[j].address != bot.address, "no address twice");
        }
        const std::string dotted = Dotted(bot.address);
        bool bigEndian = false;
        const std::string written =
            IsUtf16(text, &bigEndian) ? Utf16(dotted, bigEndian).substr(2) : dotted;
        Require(text.find(written) != std::string::npos, "each host bot is written in the text");
        rewritten += dotted + ":" + std::to_string(bot.lowestPort) + "\r\n";
    }
    CHostBotList again;
    Require(again.Parse(rewritten) && SameEntries(again, list),
            "the host bots written out afresh read back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CHostBotList list;
    const bool accepted = list.Parse(text);
    if (accepted) {
        CheckAccepted(list, text);
    } else {
        CheckRefused(list, text);
    }
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && 2 * text.size() + 2 <= CHostBotList::kMaxFileBytes) {
        for (bool bigEndian : {false, true}) {
            CHostBotList saved;
            Require(saved.Parse(Utf16(text, bigEndian)) == accepted && SameEntries(saved, list) &&
                        saved.Error() == list.Error() && saved.ErrorLine() == list.ErrorLine(),
                    "an ASCII text saved as UTF-16 reads as it does in ANSI");
        }
    }
    CHostBotList second;
    second.Parse("[HostBots]\n1.2.3.4\n[x]\n");
    Require(second.Parse(text) == accepted && SameEntries(second, list) &&
                second.Error() == list.Error() && second.ErrorLine() == list.ErrorLine(),
            "parsing again, after another file, gives the same answer");
    return 0;
}
