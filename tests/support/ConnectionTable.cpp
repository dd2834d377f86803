/*
 * Reads the kernel's text table afresh on each query and matches rows as text: the wanted address
 * is first rendered in the table's own hex form, then compared with the remote column. Matching
 * rows shrink to a local port and a state number. Filtering by state works on that list alone, so
 * its answer is as old as the list.
 */
#include "support/ConnectionTable.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

const char* const kTablePath = "/proc/net/tcp";

// "0200007F:9C40" for 127.0.0.2 port 40000: the address as the kernel
// stores it (network order read as a little-endian word), the port in order.
std::string TableAddress(const std::string& address, uint16_t port) {
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    // Eight hex digits, a colon, four more and the terminator take 14 of the 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X:%04X", d, c, b, a, port);
    return text;
}

}  // namespace

bool ConnectionTableReadable() {
    std::ifstream table(kTablePath);
    std::string header;
    // Reading the heading line, not just opening the file, is the test, so an empty table counts
    // as unreadable.
    return static_cast<bool>(std::getline(table, header));
}

// An unreadable table gives an empty list, the same as no connections; ConnectionTableReadable
// tells the two apart.
std::vector<TableConnection> ConnectionsTo(const std::string& address, uint16_t port) {
    const std::string wanted = TableAddress(address, port);
    std::vector<TableConnection> connections;
    std::ifstream table(kTablePath);
    std::string line;
    // The first line holds column headings, not a connection.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        std::string remote;
        std::string state;
        fields >> slot >> local >> remote >> state;
        // The length check keeps the subtraction below from wrapping when the local column is too
        // short.
        if (remote != wanted || local.size() < 5) {
            continue;
        }
        // Both numbers are hex: a local column ending in 9C40 gives port 40000, and state 0A gives
        // 10.
        const TableConnection connection{
            static_cast<uint16_t>(std::stoul(local.substr(local.size() - 4), nullptr, 16)),
            static_cast<int>(std::stoul(state, nullptr, 16))};
        // The kernel writes the table in pieces while other processes open
        // and close sockets, so one socket may be listed twice.
        const bool listed =
            std::any_of(connections.begin(), connections.end(), [&](const TableConnection& other) {
                return other.localPort == connection.localPort && other.state == connection.state;
            });
        if (!listed) {
            connections.push_back(connection);
        }
    }
    return connections;
}

std::vector<uint16_t> PortsInState(const std::vector<TableConnection>& connections, int state) {
    std::vector<uint16_t> ports;
    for (const TableConnection& connection : connections) {
        if (connection.state == state) {
            ports.push_back(connection.localPort);
        }
    }
    return ports;
}
