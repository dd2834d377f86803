// The proxy host's fixed values. The module always runs with the defaults;
// tests give their own port, host-bot list and directory so they can run side
// by side.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/AlertServices.h"

struct ProxySettings {
    std::string listenAddress = "127.0.0.1";
    uint16_t listenPort = 6119;
    // IPv4 addresses in network byte order; the build's list by default.
    std::vector<uint32_t> hostBotAddresses = BuiltInHostBotAddresses();
    // Directory for the log and the sounds, ending in a path separator; empty
    // means the directory of the module's own file.
    std::string moduleDirectory;
    // Window, sound and keyboard services of the attention alerts.
    AlertServices* alertServices = AlertServices::System();

    static std::vector<uint32_t> BuiltInHostBotAddresses();
};
