// The system's own table of TCP connections (/proc/net/tcp), read to see
// connects that no peer can see: those whose opening segment is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TableConnection {
    uint16_t localPort;
    // The table's state number: 1 established, 2 connect pending (SYN sent).
    int state;
};

constexpr int kStateEstablished = 1;
constexpr int kStateSynSent = 2;

// Whether the table can be read here.
bool ConnectionTableReadable();
// This network's connections from any local port to address:port.
std::vector<TableConnection> ConnectionsTo(const std::string& address, uint16_t port);
// The local ports of those in the given state.
std::vector<uint16_t> PortsInState(const std::vector<TableConnection>& connections, int state);
