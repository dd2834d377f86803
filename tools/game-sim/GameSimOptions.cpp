/*
 * Turns the command line into a GameSimOptions and supplies the help text. Each option is
 * registered with a small function that checks its value and writes it straight into the caller's
 * struct, so an option left out keeps its default. When parsing fails, main prints the reason with
 * the usage text and exits before a session is made.
 */
#include "game-sim/GameSimOptions.h"

#include "platform/Sockets.h"
#include "sim-common/COptionParser.h"

// Values are written as they are read, so after a false return the struct may already hold some of
// them, even the refused one, and must not be used.
bool ParseGameSimOptions(const std::vector<std::string>& arguments, GameSimOptions* options,
                         std::string* error) {
    COptionParser parser;
    parser.Add("--address", [&](const std::string& v) {
        options->address = v;
        return platform::ParseIPv4(v) != platform::kAddressNone;
    });
    parser.Add("--port", [&](const std::string& v) {
        uint32_t port = 0;
        // The limit of 65535 makes the cast to 16 bits below lossless; 0 is no port to connect to.
        if (!ParseUnsigned(v, 65535, &port) || port == 0) {
            return false;
        }
        options->port = static_cast<uint16_t>(port);
        return true;
    });
    parser.Add("--interval-ms", [&](const std::string& v) {
        return ParseUnsigned(v, 3600000, &options->intervalMs) && options->intervalMs > 0;
    });
    parser.Add("--duration",
               [&](const std::string& v) { return ParseSeconds(v, &options->durationMs); });
    parser.Add("--connect-wait",
               [&](const std::string& v) { return ParseSeconds(v, &options->connectWaitMs); });
    parser.Add("--start-delay",
               [&](const std::string& v) { return ParseSeconds(v, &options->startDelayMs); });
    parser.Add("--give-up", [&](const std::string& v) {
        return ParseSeconds(v, &options->giveUpMs) && options->giveUpMs > 0;
    });
    // The size counts bytes, 1 to 15.
    parser.Add("--name", [&](const std::string& v) {
        options->playerName = v;
        return !v.empty() && v.size() <= 15;
    });
    return parser.Parse(arguments, error);
}

// The defaults in brackets are typed by hand, --give-up in seconds for instance: 300 here is
// giveUpMs = 300000. A changed default has to be changed in both places.
std::string GameSimUsage() {
    return "usage: game-sim [options]\n"
           "  --address A        host bot address (127.0.0.2)\n"
           "  --port P           host bot port (40000)\n"
           "  --interval-ms MS   one numbered action every MS (100)\n"
           "  --duration S       leave S seconds after the join (0: when the host bot\n"
           "                     ends the session)\n"
           "  --connect-wait S   longest wait for the connection (10)\n"
           "  --start-delay S    wait S seconds before connecting (0)\n"
           "  --give-up S        fail after S seconds without a packet (300)\n"
           "  --name NAME        player name in the join request (sim)\n"
           "The last line is: VERDICT game outcome=complete|rejected|failed sent=N\n"
           "received=M lost=L duplicated=D reordered=R empty=E lag=G chat=C\n"
           "Exit: 0 clean, 1 numbered packets lost/duplicated/reordered, 2 failed,\n"
           "3 ended after \"Reconnection rejected by server!\", 4 bad command line.\n";
}
