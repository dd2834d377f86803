#include "core/ProxySettings.h"

#include "platform/Sockets.h"

std::vector<uint32_t> ProxySettings::BuiltInHostBotAddresses() {
    // RECONNECT_HOST_BOTS comes from the build: eight dotted addresses,
    // separated by commas.
    const std::string list = RECONNECT_HOST_BOTS;
    std::vector<uint32_t> addresses;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        addresses.push_back(platform::ParseIPv4(list.substr(start, end - start)));
        start = end + 1;
    }
    return addresses;
}
