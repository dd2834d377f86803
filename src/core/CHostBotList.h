// The host bots an operator names in "Reconnect.ini" beside the module, read
// from the file's text. Strict: one bad line refuses the whole file, so that
// a typo never leaves a host bot unprotected without a word in the log.
//
//   [HostBots]
//   ; one dotted IPv4 address per line, optionally with the lowest protected port
//   203.0.113.10
//   203.0.113.11:40000
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HostBot {
    uint32_t address;     // IPv4, network byte order
    uint16_t lowestPort;  // connects to lower ports are not redirected
};

class CHostBotList {
public:
    static constexpr const char* kFileName = "Reconnect.ini";
    // Bytes of the file: a list of kMaxHostBots lines takes about 1.5 KiB,
    // so a larger file is not an operator's list (a wrong file under the
    // name) and is refused; reading stops one byte past it.
    static constexpr std::size_t kMaxFileBytes = 64 * 1024;
    // Host bots one file may name: a hosting service runs a handful, and
    // every connect of the game is looked up in this set.
    static constexpr std::size_t kMaxHostBots = 64;
    // Lowest protected port of a line that names none: the host bots' games
    // are on 40000 and up, while lower ports are their other services, which
    // are never relayed.
    static constexpr uint16_t kDefaultLowestPort = 40000;

    // Reads the whole file: ANSI or UTF-8 text (with or without a byte
    // order mark), or UTF-16 with its byte order mark, as Windows editors
    // save it. False when it is refused; Error and ErrorLine then tell why
    // and where, and Entries is empty.
    bool Parse(const std::string& fileBytes);

    const std::vector<HostBot>& Entries() const { return entries; }
    // What is wrong, as a short phrase; empty after a successful Parse.
    const std::string& Error() const { return error; }
    // The 1-based line of the fault, or 0 when it concerns the whole file.
    std::size_t ErrorLine() const { return errorLine; }

private:
    bool ParseLine(const std::string& line, std::size_t lineNumber);
    bool Refuse(std::size_t lineNumber, const std::string& what);

    std::vector<HostBot> entries;
    bool inHostBots = false;
    std::string error;
    std::size_t errorLine = 0;
};
