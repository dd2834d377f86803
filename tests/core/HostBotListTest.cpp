#include "core/CHostBotList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// "a.b.c.d:port" from the four bytes as they lie in memory (network order).
std::string Text(const HostBot& bot) {
    // Copying the bytes out keeps their memory order, so the text is the same whatever the byte
    // order of the machine. The port is printed as a plain number and must already be in the
    // machine's order.
    uint8_t octets[4];
    std::memcpy(octets, &bot.address, sizeof octets);
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." +
           std::to_string(octets[2]) + "." + std::to_string(octets[3]) + ":" +
           std::to_string(bot.lowestPort);
}

// Keeps the order of the entries, so comparing the result also checks that the list follows the
// file.
std::vector<std::string> Texts(const CHostBotList& list) {
    std::vector<std::string> texts;
    for (const HostBot& bot : list.Entries()) {
        texts.push_back(Text(bot));
    }
    return texts;
}

// count addresses 10.0.0.1 and up, one a line, under the section.
std::string ManyHostBots(int count) {
    std::string text = "[HostBots]\n";
    for (int i = 1; i <= count; ++i) {
        text += "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256) + "\n";
    }
    return text;
}

// A good file padded with a comment to exactly size bytes.
std::string FileOfSize(std::size_t size) {
    // These 20 bytes and the final line end are fixed; the rest is filler, 65515 of it for a file
    // of 65536. A size below 21 would make the unsigned subtraction below wrap.
    std::string text = "[HostBots]\n1.2.3.4\n;";
    text += std::string(size - text.size() - 1, 'x') + "\n";
    return text;
}

TEST(HostBotList, AcceptsGoodFiles) {
    // An address without a port is expected with 40000 as its lowest port. Two addresses may share
    // a port, and a section named twice goes on with the same list.
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> hostBots;
    } cases[] = {
        {"a commented example",
         "[HostBots]\n; one dotted IPv4 address per line, optionally with the lowest protected "
         "port\n203.0.113.10\n203.0.113.11:40000\n",
         {"203.0.113.10:40000", "203.0.113.11:40000"}},
        {"CRLF line ends",
         "[HostBots]\r\n1.2.3.4\r\n5.6.7.8:6112\r\n",
         {"1.2.3.4:40000", "5.6.7.8:6112"}},
        {"no final line end", "[HostBots]\n1.2.3.4:50000", {"1.2.3.4:50000"}},
        {"blanks, tabs, both comment marks, any case of the section",
         "; first\n# second\n\n  [ hostBOTS ]  \n\t1.2.3.4 \t\r\n   \n",
         {"1.2.3.4:40000"}},
        {"Notepad's UTF-8 byte order mark", "\xEF\xBB\xBF[HostBots]\n1.2.3.4\n", {"1.2.3.4:40000"}},
        {"non-ASCII text in a comment",
         "[HostBots]\n; M\xC3\xBCller's bot\n1.2.3.4\n",
         {"1.2.3.4:40000"}},
        {"the extremes of octets and ports",
         "[HostBots]\n0.0.0.0:1\n255.255.255.255:65535\n",
         {"0.0.0.0:1", "255.255.255.255:65535"}},
        {"the section named twice",
         "[HostBots]\n1.2.3.4\n[HostBots]\n1.2.3.5\n",
         {"1.2.3.4:40000", "1.2.3.5:40000"}},
        {"two addresses on one low port",
         "[HostBots]\n1.2.3.4:6112\n4.3.2.1:6112\n",
         {"1.2.3.4:6112", "4.3.2.1:6112"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHostBotList list;
        // On a failure the message shows the line and reason the parser gave, which the case
        // itself does not hold.
        EXPECT_TRUE(list.Parse(c.text)) << list.ErrorLine() << ": " << list.Error();
        EXPECT_EQ(Texts(list), c.hostBots);
        EXPECT_EQ(list.Error(), "");
    }
}

TEST(HostBotList, RefusesTheWholeFileAtItsFirstBadLine) {
    const struct {
        const char* name;
        std::string text;
        std::size_t line;
        const char* error;
    } cases[] = {
        {"a host name", "[HostBots]\nbot.example.com\n", 2, "not a dotted IPv4 address"},
        {"three octets", "[HostBots]\n1.2.3\n", 2, "not a dotted IPv4 address"},
        {"five octets", "[HostBots]\n1.2.3.4.5\n", 2, "not a dotted IPv4 address"},
        {"an empty octet", "[HostBots]\n1..3.4\n", 2, "not a dotted IPv4 address"},
        {"a sign", "[HostBots]\n+1.2.3.4\n", 2, "not a dotted IPv4 address"},
        {"a comment after the address", "[HostBots]\n1.2.3.4 ; main\n", 2,
         "not a dotted IPv4 address"},
        {"a space before the port", "[HostBots]\n1.2.3.4 :40000\n", 2, "not a dotted IPv4 address"},
        {"a non-breaking space", "[HostBots]\n1.2.3.4\xC2\xA0\n", 2, "not a dotted IPv4 address"},
        {"an octet of 256", "[HostBots]\n1.2.3.4\n1.2.3.256\n", 3, "an octet above 255"},
        {"an octet of four digits", "[HostBots]\n1000.2.3.4\n", 2, "an octet above 255"},
        {"an octet of many digits", "[HostBots]\n1.2.99999999999999999999.4\n", 2,
         "an octet above 255"},
        {"a leading zero", "[HostBots]\n1.02.3.4\n", 2, "an octet with a leading zero"},
        {"a double zero", "[HostBots]\n1.2.3.00\n", 2, "an octet with a leading zero"},
        {"port 0", "[HostBots]\n1.2.3.4:0\n", 2, "a port out of range (1 to 65535)"},
        {"port 65536", "[HostBots]\n1.2.3.4:65536\n", 2, "a port out of range (1 to 65535)"},
        {"a port of many digits", "[HostBots]\n1.2.3.4:4000000000000000\n", 2,
         "a port out of range (1 to 65535)"},
        {"a port with a leading zero", "[HostBots]\n1.2.3.4:040000\n", 2,
         "a port with a leading zero"},
        {"no port after the colon", "[HostBots]\n1.2.3.4:\n", 2, "not a port number"},
        {"letters in the port", "[HostBots]\n1.2.3.4:40k\n", 2, "not a port number"},
        {"two ports", "[HostBots]\n1.2.3.4:40000:40001\n", 2, "not a port number"},
        {"a duplicate on another port", "[HostBots]\n1.2.3.4\n\n1.2.3.4:50000\n", 4,
         "an address listed before"},
        {"an unknown section", "[HostBots]\n1.2.3.4\n[Hosts]\n", 3,
         "an unknown section (the one section is [HostBots])"},
        {"an unclosed section", "[HostBots\n1.2.3.4\n", 1,
         "a section header without its closing ]"},
        {"a key", "[HostBots]\nPort=40000\n", 2,
         "an unknown key (lines of [HostBots] are addresses)"},
        {"an address as a key's value", "[HostBots]\nAddress = 1.2.3.4\n", 2,
         "an unknown key (lines of [HostBots] are addresses)"},
        {"an address before the section", "1.2.3.4\n[HostBots]\n", 1,
         "an entry before the [HostBots] section"},
        {"a NUL byte", std::string("[HostBots]\n1.2.3.4\0\n", 20), 2,
         "a control character (not a text file?)"},
        {"a NUL in a comment", std::string("[HostBots]\n;\0\n1.2.3.4\n", 22), 2,
         "a control character (not a text file?)"},
        {"a carriage return inside a line", "[HostBots]\n1.2.3.4\r5.6.7.8\n", 2,
         "a control character (not a text file?)"},
        {"UTF-16 text", std::string("[\0H\0o\0s\0t\0", 10), 1,
         "a control character (not a text file?)"},
        {"a line of 60000 bytes", "[HostBots]\n" + std::string(60000, '1') + "\n", 2,
         "not a dotted IPv4 address"},
        {"65 addresses", ManyHostBots(65), 66, "more than 64 host bots"},
        {"an empty file", "", 0, "names no host bot"},
        {"only the section and comments", "[HostBots]\n; none yet\n", 0, "names no host bot"},
        {"one byte over 64 KiB", FileOfSize(64 * 1024 + 1), 0, "larger than 65536 bytes"},
        {"a huge file", std::string(1 << 20, '\n'), 0, "larger than 65536 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHostBotList list;
        EXPECT_FALSE(list.Parse(c.text));
        EXPECT_EQ(list.ErrorLine(), c.line);
        EXPECT_EQ(list.Error(), c.error);
        EXPECT_TRUE(list.Entries().empty());
    }
}

// The bytes of a file saved as UTF-16 with its byte order mark, as
// Notepad's "Unicode" (little-endian) and "Unicode big endian" write it.
std::string Utf16File(const std::u16string& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Walks 16-bit units, not characters, so a surrogate pair is written as its two units and a
    // lone surrogate goes out unchanged.
    for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        // The braces make a string of exactly two bytes, so zero bytes are kept: 'H' is 48 00 in
        // little-endian order and 00 48 in big-endian.
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

TEST(HostBotList, ReadsTheSameTextWhicheverWayAWindowsEditorSavedIt) {
    // Each text as UTF-8 (what ANSI holds too, for ASCII) and as UTF-16; every
    // saved form must give the UTF-8 form's answer.
    const struct {
        // The two texts of a case must say the same thing, because nothing else ties them
        // together. Refused texts are included so that error and line number are compared as well;
        // a line number must not shift with the two-byte units.
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } texts[] = {
        {"the commented example with CRLF",
         "[HostBots]\r\n; one address a line\r\n203.0.113.10\r\n203.0.113.11:6112\r\n",
         u"[HostBots]\r\n; one address a line\r\n203.0.113.10\r\n203.0.113.11:6112\r\n"},
        {"non-ASCII comments, one beyond the 16-bit plane",
         "[HostBots]\n; M\xC3\xBCller's bot \xF0\x9F\x8E\xAE\n1.2.3.4\n",
         u"[HostBots]\n; M\u00FCller's bot \U0001F3AE\n1.2.3.4\n"},
        {"a bad third line", "[HostBots]\n1.2.3.4\n1.2.3.256\n",
         u"[HostBots]\n1.2.3.4\n1.2.3.256\n"},
        {"a NUL on the second line", std::string("[HostBots]\n1.2.3.4\0\n", 20),
         std::u16string(u"[HostBots]\n1.2.3.4\0\n", 20)},
        {"a non-ASCII letter in an address", "[HostBots]\n1.2.3.\xC3\xA4\n",
         u"[HostBots]\n1.2.3.\u00E4\n"},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.name);
        // The plain UTF-8 result is the yardstick, whether accepted or refused. This test only
        // asks for agreement with it; the tests above fix what the right answers are.
        CHostBotList expected;
        const bool accepted = expected.Parse(t.utf8);
        const struct {
            const char* form;
            std::string bytes;
        } saved[] = {
            {"UTF-8 with its byte order mark", "\xEF\xBB\xBF" + t.utf8},
            {"UTF-16 little-endian", Utf16File(t.utf16, false)},
            {"UTF-16 big-endian", Utf16File(t.utf16, true)},
        };
        for (const auto& form : saved) {
            SCOPED_TRACE(form.form);
            CHostBotList list;
            EXPECT_EQ(list.Parse(form.bytes), accepted);
            EXPECT_EQ(Texts(list), Texts(expected));
            EXPECT_EQ(list.Error(), expected.Error());
            EXPECT_EQ(list.ErrorLine(), expected.ErrorLine());
        }
    }
}

TEST(HostBotList, UTF16TextThatIsCutOrBrokenIsNamedAsSuch) {
    const struct {
        const char* name;
        std::string bytes;
        bool accepted;
        std::size_t line;
        const char* error;
    } cases[] = {
        {"an odd byte at the end", Utf16File(u"[HostBots]\n1.2.3.4\n", false) + "x", false, 0,
         "UTF-16 text with an odd number of bytes (cut short?)"},
        {"a lone surrogate in a comment", Utf16File(u"[HostBots]\n;\xD800\n1.2.3.4\n", false), true,
         0, ""},
        {"a lone surrogate in an address", Utf16File(u"[HostBots]\n1.2.3.4\xDC00\n", true), false,
         2, "not a dotted IPv4 address"},
        {"only the byte order mark", "\xFF\xFE", false, 0, "names no host bot"},
        {"a file of 64 KiB",
         Utf16File(u"[HostBots]\n1.2.3.4\n;" + std::u16string(32 * 1024 - 21, u'x'), false), true,
         0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHostBotList list;
        EXPECT_EQ(list.Parse(c.bytes), c.accepted);
        EXPECT_EQ(list.ErrorLine(), c.line);
        EXPECT_EQ(list.Error(), c.error);
        // The accepted cases all hold the same single address, so one expected list serves them.
        EXPECT_EQ(Texts(list), c.accepted ? std::vector<std::string>{"1.2.3.4:40000"}
                                          : std::vector<std::string>{});
    }
}

TEST(HostBotList, TakesUpToItsLimits) {
    // The accepting side of both limits: 64 addresses and 65536 bytes pass here, while 65 and
    // 65537 are refused above.
    CHostBotList list;
    EXPECT_TRUE(list.Parse(ManyHostBots(64)));
    EXPECT_EQ(list.Entries().size(), 64u);
    const std::string largest = FileOfSize(64 * 1024);
    // Checks the helper's arithmetic against the class's own limit, so that the next parse is
    // known to be at the edge.
    ASSERT_EQ(largest.size(), CHostBotList::kMaxFileBytes);
    EXPECT_TRUE(list.Parse(largest));
    // One entry, not 65: a successful parse replaces what an earlier one on the same list left.
    EXPECT_EQ(Texts(list), std::vector<std::string>{"1.2.3.4:40000"});
}

TEST(HostBotList, AParseAfterARefusalStartsAfresh) {
    CHostBotList list;
    EXPECT_FALSE(list.Parse("[HostBots]\n1.2.3.4\n[Other]\n"));
    EXPECT_FALSE(list.Parse("1.2.3.5\n"));
    EXPECT_EQ(list.ErrorLine(), 1u);
    EXPECT_TRUE(list.Parse("[HostBots]\n1.2.3.4\n"));
    EXPECT_EQ(Texts(list), std::vector<std::string>{"1.2.3.4:40000"});
    EXPECT_EQ(list.ErrorLine(), 0u);
}

}  // namespace
