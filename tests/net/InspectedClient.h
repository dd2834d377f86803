// A client whose handle and unsent bytes the net tests can look at, and a
// bounded poll of its connect.
#pragma once

#include <cstdint>
#include <string>

#include "net/CTCPClient.h"

class InspectedClient : public CTCPClient {
public:
    platform::SocketHandle Handle() const { return handle; }
    const std::string& PendingSend() const { return sendBuffer; }
};

// Polls CheckConnect for up to timeoutMs.
bool CompletesWithin(CTCPClient& client, uint32_t timeoutMs);
