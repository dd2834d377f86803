/*
 * Turns the command line into a HostBotOptions and supplies the usage text. Each option is
 * registered with a handler that writes straight into the caller's struct and returns whether the
 * value is acceptable; the parser is then run over the arguments. Options that are not given keep
 * the values the struct came with. After a failure the struct may be partly filled, so use it only
 * when the result is true.
 */
#include "hostbot-sim/HostBotOptions.h"

#include "platform/Sockets.h"
#include "sim-common/COptionParser.h"

namespace {

// The limit of 65535 keeps the narrowing cast lossless, and a refused text leaves the port as it
// was.
bool ReadPort(const std::string& text, uint16_t* port) {
    uint32_t value = 0;
    if (!ParseUnsigned(text, 65535, &value)) {
        return false;
    }
    *port = static_cast<uint16_t>(value);
    return true;
}

// Works like ReadPort, with 255 as the limit so that the value fits the byte.
bool ReadByte(const std::string& text, uint8_t* byte) {
    uint32_t value = 0;
    if (!ParseUnsigned(text, 255, &value)) {
        return false;
    }
    *byte = static_cast<uint8_t>(value);
    return true;
}

}  // namespace

bool ParseHostBotOptions(const std::vector<std::string>& arguments, HostBotOptions* options,
                         std::string* error) {
    // One hour, the upper limit for the lobby time and the acknowledgement period.
    constexpr uint32_t kMaxMs = 3600000;
    COptionParser parser;
    parser.Add("--address", [&](const std::string& v) {
        // Stored before the check, so a refused address still ends up in options.
        options->address = v;
        return platform::ParseIPv4(v) != platform::kAddressNone;
    });
    parser.Add("--port", [&](const std::string& v) { return ReadPort(v, &options->port); });
    parser.Add("--resume-port",
               [&](const std::string& v) { return ReadPort(v, &options->resumePort); });
    parser.Add("--player-id",
               [&](const std::string& v) { return ReadByte(v, &options->playerId); });
    parser.Add("--slot-limit",
               [&](const std::string& v) { return ReadByte(v, &options->emptySlotLimit); });
    parser.Add("--interval-ms", [&](const std::string& v) {
        // Zero parses as a valid number, so it needs its own test; by then it has already been
        // stored.
        return ParseUnsigned(v, 65535, &options->intervalMs) && options->intervalMs > 0;
    });
    parser.Add("--lobby-ms",
               [&](const std::string& v) { return ParseUnsigned(v, kMaxMs, &options->lobbyMs); });
    parser.Add("--ack-ms", [&](const std::string& v) {
        return ParseUnsigned(v, kMaxMs, &options->ackPeriodMs) && options->ackPeriodMs > 0;
    });
    // The value is given in seconds but kept in milliseconds: 60 becomes 60000.
    parser.Add("--duration",
               [&](const std::string& v) { return ParseSeconds(v, &options->durationMs); });
    parser.Add("--resume-wait",
               [&](const std::string& v) { return ParseSeconds(v, &options->resumeWaitMs); });
    parser.Add("--join-wait",
               [&](const std::string& v) { return ParseSeconds(v, &options->joinWaitMs); });
    parser.Add("--reconnect", [&](const std::string& v) {
        // Any word other than yes stores false; the return value then tells a real no from a
        // mistyped word.
        options->offerReconnect = v == "yes";
        return v == "yes" || v == "no";
    });
    parser.Add("--while-away", [&](const std::string& v) {
        options->playWhileAway = v == "play";
        return v == "play" || v == "wait";
    });
    parser.Add("--fault", [&](const std::string& v) {
        // Parsed into a local first, so a refused fault adds nothing; repeated options append in
        // the order given.
        Fault fault;
        if (!ParseFault(v, &fault)) {
            return false;
        }
        options->faults.push_back(fault);
        return true;
    });
    parser.Add("--random-faults", [&](const std::string& v) {
        return ParseUnsigned(v, 1000, &options->randomFaults);
    });
    parser.Add("--seed", [&](const std::string& v) {
        // Lets a seed of 0 given on purpose be told apart from the default 0.
        options->seedGiven = true;
        return ParseUnsigned(v, UINT32_MAX, &options->seed);
    });
    if (!parser.Parse(arguments, error)) {
        return false;
    }
    // Checked after the parse because the two options may come in either order. The default
    // duration is not zero, so this fails only when random faults are combined with a duration of
    // 0, which leaves no fixed span to place them in.
    if (options->randomFaults > 0 && options->durationMs == 0) {
        *error = "--random-faults needs a --duration to spread the faults over";
        return false;
    }
    return true;
}

// The defaults in parentheses are typed by hand and must be changed together with those in
// HostBotOptions. Mind the units: the text says 300 seconds for the resume wait where the struct
// holds 300000 milliseconds.
std::string HostBotUsage() {
    return "usage: hostbot-sim [options]\n"
           "  --address A          listen address (127.0.0.2)\n"
           "  --port P             game port (40000)\n"
           "  --resume-port P      resume port (0: any free port, shown in the log)\n"
           "  --player-id N        id given to the joining player (2)\n"
           "  --slot-limit N       empty-slot limit offered in the handshake (2)\n"
           "  --interval-ms MS     time-slot interval (100)\n"
           "  --lobby-ms MS        lobby time between join and game start (1000)\n"
           "  --ack-ms MS          acknowledgement period (10000)\n"
           "  --duration S         game time before the end of session (60; 0: until the\n"
           "                       player leaves)\n"
           "  --resume-wait S      longest wait for a resume after a break (300)\n"
           "  --join-wait S        longest wait for the join (60; 0: for ever)\n"
           "  --reconnect yes|no   no: the handshake goes unanswered, as from a host bot\n"
           "                       without reconnect (yes)\n"
           "  --while-away MODE    play: the game goes on while the player is away and\n"
           "                       the resume replays it (default); wait: it stands still\n"
           "  --fault T:KIND[:N]   fault T seconds after the game start; repeatable. KIND:\n"
           "                       close, rst, silence:N, refuse-resume:N, reject, lag:N, alert,\n"
           "                       drop-resume:N:M (for N s accept each resume connection and\n"
           "                       drop it; M: close, rst, or read = close after its request)\n"
           "  --random-faults N    N more faults at random times within the duration\n"
           "  --seed S             seed of the random faults and the resume key\n"
           "The last line is: VERDICT hostbot outcome=complete|rejected|failed sent=N\n"
           "received=M lost=L duplicated=D reordered=R resumes=K replayed=P\n"
           "Exit: 0 clean, 1 numbered packets lost/duplicated/reordered, 2 failed,\n"
           "3 ended by the scheduled rejection, 4 bad command line.\n";
}
